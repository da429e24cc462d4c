// The SPMD preparation on its own: loop metadata and access groups, hoisting out of guarded
// blocks, inlining and erasure of the per-lane functions.
#include "alias_pass_fixture.h"
#include "passes/spmd_vectorize.h"

#include <llvm/Analysis/LoopInfo.h>
#include <llvm/IR/Dominators.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>

#include <llvm/Support/raw_ostream.h>

#include <string>

using namespace zelto;
using namespace zelto_test;

namespace {

class SpmdVectorize : public AliasPassFixture {
protected:
  llvm::Instruction *Named(const char *function, const char *name) {
    for (llvm::Instruction &instruction : llvm::instructions(*F(function)))
      if (instruction.getName() == name)
        return &instruction;
    return nullptr;
  }
  // The loop IDs of the function's loops, outermost first.
  std::vector<llvm::MDNode *> LoopIds(const char *function) {
    llvm::DominatorTree dominators(*F(function));
    llvm::LoopInfo loops(dominators);
    std::vector<llvm::MDNode *> ids;
    for (llvm::Loop *loop : loops.getLoopsInPreorder())
      ids.push_back(loop->getLoopID());
    return ids;
  }
  static std::string Text(const llvm::Value &value) {
    std::string text;
    llvm::raw_string_ostream out(text);
    value.print(out);
    return text;
  }
  static std::string Attribute(const llvm::MDNode *id, unsigned operand) {
    auto *node = llvm::dyn_cast<llvm::MDNode>(id->getOperand(operand).get());
    auto *name = node ? llvm::dyn_cast<llvm::MDString>(node->getOperand(0).get()) : nullptr;
    return name ? name->getString().str() : "";
  }
};

constexpr const char kLoops[] = R"(
define internal void @lane(ptr %a, i64 %i) noinline !zelto.spmd !0 {
  %p = getelementptr inbounds i32, ptr %a, i64 %i
  store i32 1, ptr %p
  ret void
}
define internal void @other_lane(ptr %a, i64 %i) noinline !zelto.spmd !0 {
  %p = getelementptr inbounds i32, ptr %a, i64 %i
  %v = load i32, ptr %p, !llvm.access.group !3
  ret void
}
define void @two_loops(ptr %a, i64 %n) {
entry:
  br label %first
first:
  %i = phi i64 [ 0, %entry ], [ %i.next, %first ]
  call void @lane(ptr %a, i64 %i)
  call void @other_lane(ptr %a, i64 %i)
  %i.next = add i64 %i, 1
  %i.done = icmp eq i64 %i.next, %n
  br i1 %i.done, label %between, label %first, !llvm.loop !1
between:
  br label %second
second:
  %j = phi i64 [ 0, %between ], [ %j.next, %second ]
  call void @lane(ptr %a, i64 %j)
  %j.next = add i64 %j, 1
  %j.done = icmp eq i64 %j.next, %n
  br i1 %j.done, label %exit, label %second
exit:
  call void @lane(ptr %a, i64 0)
  ret void
}
!0 = !{}
!1 = distinct !{!1, !2}
!2 = !{!"llvm.loop.unroll.count", i32 4}
!3 = distinct !{}
)";

} // namespace

TEST_F(SpmdVectorize, WithoutCallsNothingIsReportedChanged) {
  Parse(R"(
define internal void @uncalled() noinline !zelto.spmd !0 {
  ret void
}
define void @plain() {
  ret void
}
!0 = !{}
)");
  EXPECT_TRUE(Run(SpmdVectorizePass()).areAllPreserved());
  // Ready to be inlined should a call appear.
  EXPECT_FALSE(F("uncalled")->hasFnAttribute(llvm::Attribute::NoInline));
  EXPECT_TRUE(F("uncalled")->hasFnAttribute(llvm::Attribute::AlwaysInline));
}

// Each loop around a call is marked once, keeping its earlier settings after the
// self-reference; every loop and callee access joins one group (kept with its own groups).
TEST_F(SpmdVectorize, LoopsAroundCallsAreParallelAndForcedToVectorise) {
  Parse(kLoops);
  EXPECT_FALSE(Run(SpmdVectorizePass()).areAllPreserved());
  EXPECT_EQ(F("lane"), nullptr);
  EXPECT_EQ(F("other_lane"), nullptr);

  std::vector<llvm::MDNode *> ids = LoopIds("two_loops");
  ASSERT_EQ(ids.size(), 2u);
  llvm::MDNode *group = nullptr;
  for (llvm::MDNode *id : ids) {
    ASSERT_NE(id, nullptr);
    EXPECT_TRUE(id->isDistinct());
    EXPECT_EQ(id->getOperand(0).get(), id);
    const unsigned first = id->getNumOperands() == 4 ? 2 : 1;
    ASSERT_EQ(id->getNumOperands(), first + 2);
    EXPECT_EQ(Attribute(id, first), "llvm.loop.parallel_accesses");
    EXPECT_EQ(Attribute(id, first + 1), "llvm.loop.vectorize.enable");
    auto *parallel = llvm::cast<llvm::MDNode>(id->getOperand(first).get());
    if (group)
      EXPECT_EQ(parallel->getOperand(1).get(), group); // one group for both loops
    group = llvm::cast<llvm::MDNode>(parallel->getOperand(1).get());
  }
  // The unrolled count set before stays right after the self-reference.
  EXPECT_EQ(Attribute(ids[0], 1), "llvm.loop.unroll.count");

  // Inlined accesses are in the group; the load keeps the group it had.
  for (llvm::Instruction &instruction : llvm::instructions(*F("two_loops"))) {
    if (!instruction.mayReadOrWriteMemory())
      continue;
    llvm::MDNode *groups = instruction.getMetadata(llvm::LLVMContext::MD_access_group);
    ASSERT_NE(groups, nullptr) << Text(instruction);
    if (llvm::isa<llvm::LoadInst>(instruction)) {
      ASSERT_EQ(groups->getNumOperands(), 2u);
      EXPECT_TRUE(groups->getOperand(0).get() == group || groups->getOperand(1).get() == group);
    } else if (groups != group) {
      ADD_FAILURE() << "not in the group: " << Text(instruction);
    }
  }
}

// In a block entered from one branch, what may run unconditionally moves before the branch,
// in order: an add of arguments, an address computed from it, a load of memory known to be
// there. A store, a load that may fault, and a load behind a store that stays do not move.
TEST_F(SpmdVectorize, OnlySpeculatableInstructionsLeaveGuardedBlocks) {
  Parse(R"(
define internal void @lane(ptr dereferenceable(64) align 16 %known, ptr %unknown, i64 %i, i64 %j) noinline !zelto.spmd !0 {
entry:
  %guard = icmp slt i64 %i, 4
  br i1 %guard, label %guarded, label %done
guarded:
  %sum = add i64 %i, %j
  %address = getelementptr inbounds i8, ptr %known, i64 8
  %known.value = load i32, ptr %address
  %maybe = getelementptr inbounds i32, ptr %unknown, i64 %sum
  %unknown.value = load i32, ptr %maybe
  %quotient = udiv i64 %j, %i
  store i32 %known.value, ptr %unknown
  %after.store = load i32, ptr %known
  br label %done
done:
  ret void
}
define void @caller(ptr %a, ptr %b) {
  call void @lane(ptr %a, ptr %b, i64 1, i64 2)
  ret void
}
!0 = !{}
)");
  llvm::Function *lane = F("lane");
  // The callee stays reachable for inspection through a second, unmarked reference.
  new llvm::GlobalVariable(*module, lane->getType(), false, llvm::GlobalValue::ExternalLinkage,
                           lane, "keep_lane");
  Run(SpmdVectorizePass());
  llvm::BasicBlock &entry = lane->getEntryBlock();
  for (const char *moved : {"sum", "address", "known.value", "maybe"}) {
    llvm::Instruction *instruction = Named("lane", moved);
    ASSERT_NE(instruction, nullptr) << moved;
    EXPECT_EQ(instruction->getParent(), &entry) << moved;
  }
  EXPECT_TRUE(Named("lane", "sum")->comesBefore(Named("lane", "address")));
  EXPECT_EQ(Named("lane", "maybe")->getNextNode(), entry.getTerminator());
  for (const char *stays : {"unknown.value", "quotient", "after.store"})
    EXPECT_NE(Named("lane", stays)->getParent(), &entry) << stays;
  // The caller's call was inlined; the referenced callee stays.
  EXPECT_TRUE(llvm::none_of(llvm::instructions(*F("caller")),
                            [](llvm::Instruction &i) { return llvm::isa<llvm::CallInst>(i); }));
}

// Exported, address-taken and optnone per-lane functions stay; a function merely passed to a
// call is not called by it.
TEST_F(SpmdVectorize, FunctionsThatMustStayStay) {
  Parse(R"(
@table = global ptr @taken
define void @exported() noinline !zelto.spmd !0 {
  ret void
}
define internal void @taken() noinline !zelto.spmd !0 {
  ret void
}
define internal void @unoptimised() noinline optnone !zelto.spmd !0 {
  ret void
}
define internal void @passed() noinline !zelto.spmd !0 {
  ret void
}
declare void @consume(ptr)
define void @caller() {
  call void @exported()
  call void @taken()
  call void @unoptimised()
  call void @consume(ptr @passed)
  ret void
}
!0 = !{}
)");
  Run(SpmdVectorizePass());
  ASSERT_NE(F("exported"), nullptr);
  ASSERT_NE(F("taken"), nullptr);
  ASSERT_NE(F("unoptimised"), nullptr);
  EXPECT_TRUE(F("unoptimised")->hasFnAttribute(llvm::Attribute::NoInline));
  EXPECT_FALSE(F("unoptimised")->hasFnAttribute(llvm::Attribute::AlwaysInline));
  ASSERT_NE(F("passed"), nullptr);
  std::vector<std::string> calls;
  for (llvm::Instruction &instruction : llvm::instructions(*F("caller")))
    if (auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction))
      calls.push_back(call->getCalledFunction()->getName().str());
  EXPECT_EQ(calls, (std::vector<std::string>{"unoptimised", "consume"}));
}
