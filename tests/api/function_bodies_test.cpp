// Function bodies: the builder's life, locals and arguments, labels and branches, switches,
// returns, range assumptions, non-local jumps and the stack and frame pointer.
#include "support/test_support.h"

#include "context/function_body_builder.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/IntrinsicInst.h>
#include <llvm/IR/Intrinsics.h>
#include <llvm/IR/LLVMContext.h>

#include <initializer_list>
#include <new>
#include <type_traits>
#include <vector>

using namespace zelto_test;

namespace {

// Emits function bodies through the zelto_ calls and then inspects the resulting LLVM IR directly.
// Handles are plain casts of LLVM pointers, so a test can pass LLVM values in and compare what
// comes back by identity. Begin declares a function and opens its body, the test emits code, and
// End closes the body while the function stays available for inspection. Derived fixtures reuse
// this cycle for range assumptions and for non-local jumps, where the CPU bound to the module must
// be set before any jump is emitted.
ZeltoValue H(llvm::Value *value) { return reinterpret_cast<ZeltoValue>(value); }
ZeltoType H(llvm::Type *type) { return reinterpret_cast<ZeltoType>(type); }

// Both strings must equal the names the library writes, otherwise the lookups return null. Tests
// that expect an entry to be present catch a mismatch; those that expect it to be absent would
// not.
constexpr const char kAssumptionMeta[] = "morva.zelto.function.assumption";
constexpr const char kSjljFlag[] = "morva.zelto.uses.sjlj.meta";
// In the jump tests the first code leads to LLVM's intrinsics and the second to calls of the C
// library.
constexpr uint32_t kCpuX64Sse4 = 4, kCpuArmv8a = 9;

class FunctionBodies : public ContextTest {
protected:
  llvm::LLVMContext &Ctx() { return M(module)->getContext(); }
  // Codes are passed as raw numbers. Besides the helpers below, the tests use 1 for a branch
  // condition and 12 for i64.
  ZeltoType Ty(uint32_t code) { return zelto_GetBuiltinType(context, code); }
  ZeltoType I16() { return Ty(10); }
  ZeltoType I32() { return Ty(11); }
  ZeltoType Ptr() { return Ty(17); }
  ZeltoType Void() { return Ty(0); }
  ZeltoValue I32Const(int64_t value) { return zelto_ConstantInt(I32(), value); }

  // Declares a function with unnamed parameters and begins its body.
  void Begin(ZeltoType result, std::initializer_list<ZeltoType> params) {
    // The name is the same every time, yet a second Begin in one test still adds a separate
    // function to the module. It also overwrites both handles, so End has to come first.
    ZeltoFunctionDeclBuilder decl = zelto_BeginFunction(module, result, 0, "f");
    for (ZeltoType param : params)
      zelto_AddFunctionParameter(decl, param, "", false, 0, 0);
    function = zelto_EndFunction(decl);
    // The null second argument leaves the builder without a debug module, which the first test
    // confirms.
    body = zelto_BeginFunctionBody(function, nullptr);
  }
  void End() {
    zelto_EndFunctionBody(body);
    // Dropping the handle keeps a closed body from being used again. The function handle is kept
    // because most checks run after End.
    body = nullptr;
  }
  llvm::Function *Fn() { return F(function); }
  llvm::BasicBlock &Entry() { return Fn()->getEntryBlock(); }
  llvm::Argument *Arg(unsigned index) { return Fn()->getArg(index); }
  // The opaque body handle is the address of the builder object itself, so tests can reach its
  // insertion point and argument slots. The reference is good only until End.
  zelto::FunctionBodyBuilder &Record() { return *reinterpret_cast<zelto::FunctionBodyBuilder *>(body); }

  // Binds the module to a CPU code the way binding to a target machine does.
  void BindCpu(uint32_t cpu) {
    // Jump emission depends on this flag, so it has to be in place before the first zelto_SetJump
    // or zelto_LongJump.
    M(module)->addModuleFlag(llvm::Module::Override, "morva.zelto.target.meta", cpu);
  }

  ZeltoValue function = nullptr;
  ZeltoFunctionBodyBuilder body = nullptr;
};

// Results come in block order and, within a block, in instruction order. Tests that index the
// result, such as the low and high range checks, rely on that.
template <typename I> std::vector<I *> InstructionsOf(llvm::Function *function) {
  std::vector<I *> found;
  for (llvm::BasicBlock &block : *function)
    for (llvm::Instruction &instruction : block)
      if (auto *match = llvm::dyn_cast<I>(&instruction))
        found.push_back(match);
  return found;
}

std::vector<llvm::IntrinsicInst *> IntrinsicCalls(llvm::Function *function, llvm::Intrinsic::ID id) {
  std::vector<llvm::IntrinsicInst *> calls;
  for (llvm::IntrinsicInst *call : InstructionsOf<llvm::IntrinsicInst>(function))
    if (call->getIntrinsicID() == id)
      calls.push_back(call);
  return calls;
}

TEST_F(FunctionBodies, BeginAppendsEntryBlockAndPositionsAtItsEnd) {
  Begin(I32(), {I32()});
  ASSERT_EQ(Fn()->size(), 1u);
  EXPECT_EQ(Entry().getName(), "entry");
  EXPECT_EQ(Record().ir.GetInsertBlock(), &Entry());
  EXPECT_EQ(Record().ir.GetInsertPoint(), Entry().end());
  EXPECT_EQ(Record().debugModule, nullptr);
  EXPECT_TRUE(Record().argumentSlots.empty());
  // Besides reading the argument, this gives the block its terminator, without which the module
  // would not verify.
  zelto_Return(body, zelto_LoadArgument(body, 0));
  End();
  EXPECT_MODULE_VALID(module);
}

TEST_F(FunctionBodies, LocalsGoToTheTopOfTheEntryBlockMostRecentFirst) {
  Begin(I32(), {I32()});
  // Emitted before the locals on purpose: the allocas must still land above it, so creating a
  // local may not simply append at the current position.
  ZeltoValue sum = zelto_Add(body, zelto_LoadArgument(body, 0), I32Const(1), false);
  ZeltoValue a = zelto_CreateLocalVariable(body, I32(), "a", 0);
  ZeltoValue b = zelto_CreateLocalVariable(body, Ty(14), "", 24);
  zelto_Return(body, sum);
  End();

  // "b" was created last and comes first, then "a", then the addition that was emitted before
  // either of them.
  auto it = Entry().begin();
  EXPECT_EQ(&*it++, V(b));
  EXPECT_EQ(&*it++, V(a));
  EXPECT_EQ(&*it, V(sum));
  auto *localA = llvm::cast<llvm::AllocaInst>(V(a));
  auto *localB = llvm::cast<llvm::AllocaInst>(V(b));
  EXPECT_EQ(localA->getName(), "a");
  EXPECT_TRUE(localB->getName().empty());
  // An alignment of 0 asks for the type's preferred alignment, taken from the module's data
  // layout.
  EXPECT_EQ(localA->getAlign(), M(module)->getDataLayout().getPrefTypeAlign(T(I32())));
  EXPECT_EQ(localB->getAlign().value(), 16u); // 24 rounds down to a power of two
  EXPECT_EQ(localB->getAllocatedType(), T(Ty(14)));
  EXPECT_MODULE_VALID(module);
}

TEST_F(FunctionBodies, LoadAndStoreLocals) {
  Begin(I32(), {I32()});
  ZeltoValue local = zelto_CreateLocalVariable(body, I32(), "x", 0);
  zelto_StoreLocal(body, local, zelto_LoadArgument(body, 0));
  ZeltoValue loaded = zelto_LoadLocal(body, local);
  // A local's handle already is its stack address, so the very same value comes back.
  EXPECT_EQ(zelto_LoadLocalAddress(body, local), local);
  zelto_Return(body, loaded);
  End();

  auto stores = InstructionsOf<llvm::StoreInst>(Fn());
  ASSERT_EQ(stores.size(), 1u);
  llvm::StoreInst *store = stores[0];
  EXPECT_EQ(store->getPointerOperand(), V(local));
  EXPECT_EQ(store->getValueOperand(), Arg(0));
  EXPECT_FALSE(store->isVolatile());
  auto *load = llvm::cast<llvm::LoadInst>(V(loaded));
  EXPECT_EQ(load->getType(), T(I32()));
  EXPECT_EQ(load->getPointerOperand(), V(local));
  EXPECT_FALSE(load->isVolatile());
  EXPECT_MODULE_VALID(module);
}

TEST_F(FunctionBodies, StoringAZeroAggregateToALocalIsAMemsetOfItsSize) {
  // Packing matters for the expected length: 8 + 4 = 12 bytes, where an unpacked struct with an
  // 8-byte aligned i64 would be padded to 16.
  auto *pair = llvm::StructType::get(Ctx(), {llvm::Type::getInt64Ty(Ctx()),
                                             llvm::Type::getInt32Ty(Ctx())},
                                     /*isPacked=*/true); // 12 bytes
  Begin(Void(), {});
  ZeltoValue zeroed = zelto_CreateLocalVariable(body, H(pair), "zeroed", 0);
  ZeltoValue stored = zelto_CreateLocalVariable(body, H(pair), "stored", 0);
  zelto_StoreLocal(body, zeroed, zelto_ConstantZero(H(pair)));
  // One field is 1 and the other 0. A constant that is only partly zero must not take the memset
  // path.
  llvm::Constant *nonZero = llvm::ConstantStruct::get(
      pair, {llvm::ConstantInt::get(pair->getElementType(0), 1),
             llvm::ConstantInt::get(pair->getElementType(1), 0)});
  zelto_StoreLocal(body, stored, H(nonZero));
  zelto_Return(body, nullptr);
  End();

  // Exactly one memset and, below, exactly one store show that each assignment took a single path:
  // the zero went to the memset and the other constant to the store.
  auto memsets = InstructionsOf<llvm::MemSetInst>(Fn());
  ASSERT_EQ(memsets.size(), 1u);
  EXPECT_EQ(memsets[0]->getDest(), V(zeroed));
  EXPECT_EQ(llvm::cast<llvm::ConstantInt>(memsets[0]->getLength())->getZExtValue(), 12u);
  EXPECT_TRUE(memsets[0]->getLength()->getType()->isIntegerTy(64));
  EXPECT_TRUE(llvm::cast<llvm::ConstantInt>(memsets[0]->getValue())->isZero());
  EXPECT_FALSE(memsets[0]->isVolatile());
  // No alignment is attached to the destination, although the alloca has one.
  EXPECT_FALSE(memsets[0]->getDestAlign().has_value());
  auto stores = InstructionsOf<llvm::StoreInst>(Fn());
  ASSERT_EQ(stores.size(), 1u);
  EXPECT_EQ(stores[0]->getPointerOperand(), V(stored));
  EXPECT_EQ(stores[0]->getValueOperand(), nonZero);
  EXPECT_MODULE_VALID(module);
}

TEST_F(FunctionBodies, LoadArgumentReadsTheMirroringSlotWhenThereIsOne) {
  Begin(I32(), {I32(), I32()});
  EXPECT_EQ(V(zelto_LoadArgument(body, 1)), Arg(1));
  EXPECT_TRUE(Entry().empty()); // the argument itself: nothing emitted

  ZeltoValue slot = zelto_CreateLocalVariable(body, I32(), "slot", 0);
  zelto_StoreLocal(body, slot, zelto_LoadArgument(body, 0));
  // Registers the slot for argument 0 by hand in the builder's record. From here on reading that
  // argument has to go through memory, so that changes made to the slot are seen.
  Record().argumentSlots[0] = llvm::cast<llvm::AllocaInst>(V(slot));
  auto *load = llvm::dyn_cast<llvm::LoadInst>(V(zelto_LoadArgument(body, 0)));
  ASSERT_NE(load, nullptr);
  EXPECT_EQ(load->getPointerOperand(), V(slot));
  EXPECT_EQ(load->getType(), T(I32()));
  // Slots are looked up per argument: argument 1 has none and is still returned directly.
  EXPECT_EQ(V(zelto_LoadArgument(body, 1)), Arg(1));
  zelto_Return(body, H(load));
  End();
  EXPECT_MODULE_VALID(module);
}

TEST_F(FunctionBodies, EmitLabelFallsThroughOnlyIntoOpenBlocks) {
  Begin(Void(), {Ty(1)});
  ZeltoLabel afterGoto = zelto_CreateLabel(body, "after.goto");
  ZeltoLabel fallThrough = zelto_CreateLabel(body, "fall.through");
  // A null name is accepted and gives an unnamed block.
  ZeltoLabel empty = zelto_CreateLabel(body, nullptr);
  EXPECT_EQ(B(afterGoto)->getParent(), Fn());
  EXPECT_EQ(B(afterGoto)->getName(), "after.goto");
  EXPECT_TRUE(B(empty)->getName().empty());
  EXPECT_EQ(&Fn()->back(), B(empty)); // appended at the end

  zelto_Goto(body, afterGoto);
  // A block may have only one terminator. The size check below proves that no second branch was
  // added after the goto.
  zelto_EmitLabel(body, afterGoto); // entry already ends in the branch
  ASSERT_EQ(Entry().size(), 1u);
  EXPECT_EQ(Record().ir.GetInsertBlock(), B(afterGoto));

  // Emitting a label while the current block is still open must close that block first, since LLVM
  // blocks cannot run into each other without a branch.
  zelto_EmitLabel(body, fallThrough); // after.goto is empty: a branch is added
  ASSERT_EQ(B(afterGoto)->size(), 1u);
  auto *branch = llvm::cast<llvm::BranchInst>(B(afterGoto)->getTerminator());
  EXPECT_TRUE(branch->isUnconditional());
  EXPECT_EQ(branch->getSuccessor(0), B(fallThrough));

  ZeltoLabel done = zelto_CreateLabel(body, "done");
  // The first label is taken when the condition is true and the second when it is false, matching
  // successors 0 and 1. It also closes the block, so the next label adds no branch.
  zelto_GotoIfElse(body, zelto_LoadArgument(body, 0), empty, done);
  auto *conditional = llvm::cast<llvm::BranchInst>(B(fallThrough)->getTerminator());
  EXPECT_EQ(conditional->getCondition(), Arg(0));
  EXPECT_EQ(conditional->getSuccessor(0), B(empty));
  EXPECT_EQ(conditional->getSuccessor(1), B(done));
  zelto_EmitLabel(body, empty);
  zelto_Unreachable(body);
  zelto_EmitLabel(body, done);
  zelto_Return(body, nullptr);
  End();
  EXPECT_TRUE(llvm::isa<llvm::UnreachableInst>(B(empty)->getTerminator()));
  EXPECT_MODULE_VALID(module);
}

TEST_F(FunctionBodies, ReturnOfVoidValueOrNullReturnsNothing) {
  Begin(Void(), {});
  // Front ends may return the result of a void call. LLVM does not allow a void value as a return
  // operand, so the return has to drop it.
  ZeltoValue trap = zelto_DebugTrap(body); // a value of void type
  ASSERT_TRUE(V(trap)->getType()->isVoidTy());
  zelto_Return(body, trap);
  End();
  auto *ret = llvm::cast<llvm::ReturnInst>(Entry().getTerminator());
  EXPECT_EQ(ret->getReturnValue(), nullptr);
  EXPECT_MODULE_VALID(module);

  // The same outcome by the other route, with no value at all, in a second function of the same
  // module.
  Begin(Void(), {});
  zelto_Return(body, nullptr);
  End();
  EXPECT_EQ(llvm::cast<llvm::ReturnInst>(Entry().getTerminator())->getReturnValue(), nullptr);
  EXPECT_MODULE_VALID(module);
}

TEST_F(FunctionBodies, SwitchWithCases) {
  Begin(I32(), {I32()});
  ZeltoLabel fallback = zelto_CreateLabel(body, "default");
  ZeltoLabel one = zelto_CreateLabel(body, "one");
  // The switch ends the entry block, so the labels emitted later add no branch of their own. Cases
  // are attached to the returned handle afterwards.
  ZeltoValue sw = zelto_CreateSwitch(body, zelto_LoadArgument(body, 0), fallback, 2);
  zelto_AddSwitchCase(body, sw, I32Const(1), one);
  // Two values may share one target. They still count as two cases, as checked below.
  zelto_AddSwitchCase(body, sw, I32Const(7), one);
  zelto_EmitLabel(body, one);
  zelto_Return(body, I32Const(1));
  zelto_EmitLabel(body, fallback);
  zelto_Return(body, I32Const(0));
  End();

  auto *instruction = llvm::cast<llvm::SwitchInst>(V(sw));
  EXPECT_EQ(instruction->getCondition(), Arg(0));
  EXPECT_EQ(instruction->getDefaultDest(), B(fallback));
  ASSERT_EQ(instruction->getNumCases(), 2u);
  // The lookup works with a newly requested constant because LLVM keeps one object per integer
  // type and value in a context.
  EXPECT_EQ(instruction->findCaseValue(llvm::cast<llvm::ConstantInt>(V(I32Const(7))))
                ->getCaseSuccessor(),
            B(one));
  EXPECT_MODULE_VALID(module);
}

TEST_F(FunctionBodies, NegativeCaseCountIsOnlyAHint) {
  Begin(Void(), {I32()});
  ZeltoLabel done = zelto_CreateLabel(body, "done");
  // The count only reserves room. With -1 the switch must still accept all five cases added below.
  ZeltoValue sw = zelto_CreateSwitch(body, zelto_LoadArgument(body, 0), done, -1);
  for (int value = 0; value < 5; ++value)
    zelto_AddSwitchCase(body, sw, I32Const(value), done);
  zelto_EmitLabel(body, done);
  zelto_Return(body, nullptr);
  End();
  EXPECT_EQ(llvm::cast<llvm::SwitchInst>(V(sw))->getNumCases(), 5u);
  EXPECT_MODULE_VALID(module);
}

// One parameter's range assumption: the two llvm.assume calls at the top of the entry block.
struct RangeCase {
  const char *name;
  uint32_t lowHighCode; // builtin type code of the range's constants
  // 1 selects signed comparisons and sign extension, while the table shows 0 and 2 both giving
  // unsigned comparisons.
  int signedness;
  int64_t low, high;
  llvm::CmpInst::Predicate lowPredicate, highPredicate;
  int64_t expectedLow, expectedHigh; // as i32, sign-extended for the comparison
};

class RangeAssumptions : public FunctionBodies,
                         public ::testing::WithParamInterface<RangeCase> {};

TEST_P(RangeAssumptions, BecomeAssumeCallsAtTheTopOfTheEntryBlock) {
  const RangeCase &c = GetParam();
  ZeltoFunctionDeclBuilder decl = zelto_BeginFunction(module, I32(), 0, "f");
  // The unranged first parameter makes sure the range is tied to the last one added: the
  // comparisons must use argument 1, not argument 0.
  zelto_AddFunctionParameter(decl, I32(), "free", false, 0, 0);
  zelto_AddFunctionParameter(decl, I32(), "ranged", false, 0, 0);
  zelto_AddIntRangeAssumptionToLastParameter(decl, c.signedness,
                                             zelto_ConstantInt(Ty(c.lowHighCode), c.low),
                                             zelto_ConstantInt(Ty(c.lowHighCode), c.high));
  function = zelto_EndFunction(decl);
  // Between declaration and body the range lives in metadata on the function. After the body is
  // built it must be gone, as the assume calls have taken its place.
  ASSERT_NE(Fn()->getMetadata(kAssumptionMeta), nullptr);
  body = zelto_BeginFunctionBody(function, nullptr);
  ZeltoValue local = zelto_CreateLocalVariable(body, I32(), "x", 0);
  zelto_StoreLocal(body, local, zelto_LoadArgument(body, 1));
  zelto_Return(body, zelto_LoadLocal(body, local));
  End();

  EXPECT_EQ(Fn()->getMetadata(kAssumptionMeta), nullptr);
  auto assumes = IntrinsicCalls(Fn(), llvm::Intrinsic::assume);
  ASSERT_EQ(assumes.size(), 2u);
  const std::pair<llvm::CmpInst::Predicate, int64_t> expected[] = {
      {c.lowPredicate, c.expectedLow}, {c.highPredicate, c.expectedHigh}};
  // The low bound comes first. The ranges are inclusive, so UnsignedI32 gives x >= 1 and then x <=
  // 100.
  for (int i = 0; i < 2; ++i) {
    auto *compare = llvm::cast<llvm::ICmpInst>(assumes[i]->getArgOperand(0));
    EXPECT_EQ(compare->getPredicate(), expected[i].first);
    EXPECT_EQ(compare->getOperand(0), Arg(1));
    auto *bound = llvm::cast<llvm::ConstantInt>(compare->getOperand(1));
    // Whatever width the bounds were given in, they must have been converted to the argument's
    // type, since both sides of a comparison need the same type.
    EXPECT_TRUE(bound->getType()->isIntegerTy(32));
    EXPECT_EQ(bound->getSExtValue(), expected[i].second);
  }
  // The assumptions come before everything else, the locals included.
  EXPECT_EQ(&Entry().front(), assumes[0]->getArgOperand(0));
  // Locals normally go to the very top of the entry block, but here the alloca has to follow the
  // second assume. The order is low comparison, its assume, high comparison, its assume, then the
  // local.
  EXPECT_EQ(assumes[1]->getNextNode(), V(local));
  EXPECT_MODULE_VALID(module);
}

using P = llvm::CmpInst::Predicate;
// The i16 rows differ only in how -1 widens: its bits 0xFFFF become 65535 when unsigned and stay
// -1 when signed. The i64 row cuts -3 to 32 bits, which is still -3.
INSTANTIATE_TEST_SUITE_P(
    FunctionBodies, RangeAssumptions,
    ::testing::Values(
        RangeCase{"UnsignedI32", 11, 0, 1, 100, P::ICMP_UGE, P::ICMP_ULE, 1, 100},
        RangeCase{"SignedI32", 11, 1, -5, 10, P::ICMP_SGE, P::ICMP_SLE, -5, 10},
        // i16 bounds on an i32 argument: zero-extended when unsigned...
        RangeCase{"UnsignedI16", 10, 2, -1, 100, P::ICMP_UGE, P::ICMP_ULE, 0xFFFF, 100},
        // ...and sign-extended when signed.
        RangeCase{"SignedI16", 10, 1, -1, 100, P::ICMP_SGE, P::ICMP_SLE, -1, 100},
        // i64 bounds are cut to the argument's width.
        RangeCase{"SignedI64", 12, 1, -3, 3, P::ICMP_SGE, P::ICMP_SLE, -3, 3}),
    [](const ::testing::TestParamInfo<RangeCase> &info) { return info.param.name; });

TEST_F(FunctionBodies, RangeWithOneBoundAssumesOnlyThatBound) {
  ZeltoFunctionDeclBuilder decl = zelto_BeginFunction(module, Void(), 0, "f");
  zelto_AddFunctionParameter(decl, I32(), "x", false, 0, 0);
  // A null bound leaves that side open, so the only assumption is x <= 9 and no comparison is made
  // for the low side.
  zelto_AddIntRangeAssumptionToLastParameter(decl, 0, nullptr, I32Const(9));
  function = zelto_EndFunction(decl);
  body = zelto_BeginFunctionBody(function, nullptr);
  zelto_Return(body, nullptr);
  End();
  auto assumes = IntrinsicCalls(Fn(), llvm::Intrinsic::assume);
  ASSERT_EQ(assumes.size(), 1u);
  EXPECT_EQ(llvm::cast<llvm::ICmpInst>(assumes[0]->getArgOperand(0))->getPredicate(),
            P::ICMP_ULE);
  EXPECT_MODULE_VALID(module);
}

TEST_F(FunctionBodies, FunctionWithoutRangesGetsNoAssumptions) {
  Begin(Void(), {I32()});
  zelto_Return(body, nullptr);
  End();
  EXPECT_TRUE(IntrinsicCalls(Fn(), llvm::Intrinsic::assume).empty());
}

TEST_F(FunctionBodies, BuilderSetUpInPlaceBeforeAnInstruction) {
  Begin(I32(), {I32()});
  zelto_Return(body, zelto_LoadArgument(body, 0));
  End();
  llvm::Instruction *ret = Entry().getTerminator();

  // The builder is constructed in the test's own aligned storage, so it has to be ended through
  // DestroyFunctionBodyBuilder and never with delete.
  alignas(zelto::FunctionBodyBuilder) unsigned char storage[sizeof(zelto::FunctionBodyBuilder)];
  // Constructing from an instruction sets the position just before it, which lets code be added to
  // a body that is already finished.
  auto *inPlace = new (storage) zelto::FunctionBodyBuilder(ret);
  EXPECT_EQ(inPlace->debugModule, nullptr);
  ZeltoValue sum = zelto_Add(inPlace->handle(), H(Arg(0)), I32Const(2), false);
  zelto::DestroyFunctionBodyBuilder(inPlace);
  // The addition was inserted while the return still used the plain argument. Redirecting the
  // operand gives the new value a user.
  ret->setOperand(0, V(sum));

  EXPECT_EQ(ret->getPrevNode(), V(sum));
  EXPECT_MODULE_VALID(module);
}

TEST_F(FunctionBodies, StackAndFramePointerAndDebugTrap) {
  Begin(Void(), {});
  auto *stack = llvm::cast<llvm::IntrinsicInst>(V(zelto_GetStackPointer(body)));
  auto *frame = llvm::cast<llvm::IntrinsicInst>(V(zelto_GetFramePointer(body)));
  auto *trap = llvm::cast<llvm::IntrinsicInst>(V(zelto_DebugTrap(body)));
  zelto_Return(body, nullptr);
  End();

  EXPECT_EQ(stack->getIntrinsicID(), llvm::Intrinsic::stacksave);
  EXPECT_EQ(frame->getIntrinsicID(), llvm::Intrinsic::frameaddress);
  EXPECT_EQ(frame->getType(), llvm::PointerType::get(Ctx(), 0));
  // Level 0 means the frame of the current function; higher levels would walk up to its callers.
  EXPECT_TRUE(llvm::cast<llvm::ConstantInt>(frame->getArgOperand(0))->isZero());
  EXPECT_TRUE(frame->getArgOperand(0)->getType()->isIntegerTy(32));
  EXPECT_EQ(trap->getIntrinsicID(), llvm::Intrinsic::debugtrap);
  EXPECT_TRUE(stack->getName().empty());
  EXPECT_MODULE_VALID(module);
}

TEST_F(FunctionBodies, DumpValuePrintsToTheErrorStream) {
  ZeltoValue value = I32Const(42);
  ::testing::internal::CaptureStderr();
  zelto_DumpValue(value);
  // The printed form is the type, the value and one newline.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "i32 42\n");
}

class NonLocalJumps : public FunctionBodies {
protected:
  // A body that sets a jump, jumps, and ends in unreachable.
  void BuildJumps() {
    Begin(Void(), {Ptr()});
    ZeltoValue buffer = zelto_LoadArgument(body, 0);
    // Only the first result is kept for inspection. The second call below checks that the module
    // flag and the C declarations are not added again.
    setJump = zelto_SetJump(body, buffer);
    zelto_SetJump(body, buffer);
    zelto_LongJump(body, buffer);
    // A long jump does not come back, so the body ends here without a return.
    zelto_Unreachable(body);
    End();
  }
  llvm::ConstantInt *SjljFlag() {
    // Gives null when the flag is absent, so a test can assert either outcome without looking the
    // flag up first.
    return llvm::mdconst::extract_or_null<llvm::ConstantInt>(M(module)->getModuleFlag(kSjljFlag));
  }
  ZeltoValue setJump = nullptr;
};

TEST_F(NonLocalJumps, ModuleFlagIsAddedOnce) {
  BindCpu(kCpuX64Sse4);
  BuildJumps();
  ASSERT_NE(SjljFlag(), nullptr);
  EXPECT_EQ(SjljFlag()->getZExtValue(), 0x736A6C6Au);
  EXPECT_TRUE(SjljFlag()->getType()->isIntegerTy(32));
  // A lookup by key would return one entry and hide a duplicate, so all entries are walked and
  // counted.
  int count = 0;
  llvm::SmallVector<llvm::Module::ModuleFlagEntry, 4> flags;
  M(module)->getModuleFlagsMetadata(flags);
  for (const auto &flag : flags)
    if (flag.Key->getString() == kSjljFlag) {
      ++count;
      EXPECT_EQ(flag.Behavior, llvm::Module::Override);
    }
  EXPECT_EQ(count, 1);
  EXPECT_MODULE_VALID(module);
}

TEST_F(NonLocalJumps, LongJumpAloneLeavesTheFlagOut) {
  BindCpu(kCpuX64Sse4);
  Begin(Void(), {Ptr()});
  // Only setting a jump marks the module; jumping does not.
  zelto_LongJump(body, zelto_LoadArgument(body, 0));
  zelto_Unreachable(body);
  End();
  EXPECT_EQ(SjljFlag(), nullptr);
  EXPECT_MODULE_VALID(module);
}

TEST_F(NonLocalJumps, X86UsesTheSjljIntrinsics) {
  BindCpu(kCpuX64Sse4);
  BuildJumps();
  auto *call = llvm::cast<llvm::IntrinsicInst>(V(setJump));
  EXPECT_EQ(call->getIntrinsicID(), llvm::Intrinsic::eh_sjlj_setjmp);
  EXPECT_EQ(call->getArgOperand(0), Arg(0));
  EXPECT_TRUE(call->getType()->isIntegerTy(32));
  EXPECT_EQ(IntrinsicCalls(Fn(), llvm::Intrinsic::eh_sjlj_setjmp).size(), 2u);
  EXPECT_EQ(IntrinsicCalls(Fn(), llvm::Intrinsic::eh_sjlj_longjmp).size(), 1u);
  // On this path nothing from the C library may be declared, or the module would gain needless
  // external symbols.
  EXPECT_EQ(M(module)->getFunction("setjmp"), nullptr);
  EXPECT_EQ(M(module)->getFunction("longjmp"), nullptr);
  EXPECT_MODULE_VALID(module);
}

TEST_F(NonLocalJumps, UnboundModuleUsesTheSjljIntrinsics) {
  // No CPU is bound, and the choice falls to the intrinsics as it does on x86.
  BuildJumps();
  EXPECT_EQ(llvm::cast<llvm::IntrinsicInst>(V(setJump))->getIntrinsicID(),
            llvm::Intrinsic::eh_sjlj_setjmp);
  EXPECT_MODULE_VALID(module);
}

TEST_F(NonLocalJumps, AArch64CallsTheCLibraryDeclaredOnce) {
  BindCpu(kCpuArmv8a);
  BuildJumps();
  llvm::Function *setjmp = M(module)->getFunction("setjmp");
  llvm::Function *longjmp = M(module)->getFunction("longjmp");
  ASSERT_NE(setjmp, nullptr);
  ASSERT_NE(longjmp, nullptr);
  for (llvm::Function *declaration : {setjmp, longjmp}) {
    EXPECT_TRUE(declaration->isDeclaration());
    EXPECT_EQ(declaration->getLinkage(), llvm::GlobalValue::ExternalLinkage);
    ASSERT_EQ(declaration->arg_size(), 1u);
    EXPECT_EQ(declaration->getArg(0)->getName(), "context");
    EXPECT_TRUE(declaration->getArg(0)->getType()->isPointerTy());
  }
  EXPECT_TRUE(setjmp->getReturnType()->isIntegerTy(32));
  EXPECT_TRUE(longjmp->getReturnType()->isVoidTy());
  // Two SetJump calls and one LongJump call share their declarations, hence two uses and one.
  EXPECT_EQ(setjmp->getNumUses(), 2u);
  EXPECT_EQ(longjmp->getNumUses(), 1u);
  EXPECT_EQ(llvm::cast<llvm::CallInst>(V(setJump))->getCalledFunction(), setjmp);
  // Without this attribute the optimiser could assume that the call returns once and keep values
  // in ways that break when control comes back a second time.
  EXPECT_TRUE(llvm::cast<llvm::CallInst>(V(setJump))->hasFnAttr(llvm::Attribute::ReturnsTwice));
  EXPECT_TRUE(IntrinsicCalls(Fn(), llvm::Intrinsic::eh_sjlj_setjmp).empty());
  EXPECT_NE(SjljFlag(), nullptr);
  EXPECT_MODULE_VALID(module);

  // A second function reuses the declarations.
  size_t functions = M(module)->size();
  Begin(Void(), {Ptr()});
  zelto_SetJump(body, zelto_LoadArgument(body, 0));
  zelto_Return(body, nullptr);
  End();
  // Only the new "f" was added, so setjmp was found by name and reused. Its use count rises from 2
  // to 3.
  EXPECT_EQ(M(module)->size(), functions + 1);
  EXPECT_EQ(setjmp->getNumUses(), 3u);
}

using FunctionBodiesDeathTest = FunctionBodies;

TEST_F(FunctionBodiesDeathTest, ScalableZeroAggregateInALocalIsFatal) {
  // The size of a scalable vector is a multiple known only at run time, so a zero of this type has
  // no constant byte count for the memset.
  auto *scalable = llvm::ScalableVectorType::get(llvm::Type::getInt32Ty(Ctx()), 4);
  Begin(Void(), {});
  ZeltoValue local = zelto_CreateLocalVariable(body, H(scalable), "v", 0);
  EXPECT_DEATH(zelto_StoreLocal(body, local, H(llvm::ConstantAggregateZero::get(scalable))),
               "LLVM ERROR: Cannot implicitly convert a scalable size");
  // The fatal store runs in a child process, so this process's body is still open with nothing
  // stored and can be finished normally.
  zelto_Return(body, nullptr);
  End();
}

} // namespace
