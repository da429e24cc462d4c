// Memory comparison, copy, move and set, and stack allocation.
#include "api/body_builder_fixture.h"

#include <llvm/IR/IntrinsicInst.h>

using namespace zelto_test;

namespace {

using MemoryOperations = BodyBuilderTest;

TEST_F(MemoryOperations, MemcmpDeclaresItsFunctionOncePerModule) {
  Begin(I32(), {Ptr(), Ptr(), I64()});
  ZeltoValue first = zelto_Memcmp(body, Arg(0), Arg(1), Arg(2));
  // The operands are swapped so that the two calls differ; only the declaration may be shared.
  ZeltoValue second = zelto_Memcmp(body, Arg(1), Arg(0), Arg(2));
  Return(first);

  llvm::Function *memcmp = M(module)->getFunction("morva.zelto.memcmp");
  ASSERT_NE(memcmp, nullptr);
  EXPECT_TRUE(memcmp->isDeclaration());
  // Each call uses the function once, as its callee. The second result is never read, but its call
  // stays in the body and still counts.
  EXPECT_EQ(memcmp->getNumUses(), 2u);
  llvm::LLVMContext &context = M(module)->getContext();
  llvm::Type *ptr = llvm::PointerType::get(context, 0);
  // LLVM keeps one object per function type in a context, so comparing pointers compares the whole
  // signature.
  EXPECT_EQ(memcmp->getFunctionType(),
            llvm::FunctionType::get(llvm::Type::getInt32Ty(context),
                                    {ptr, ptr, llvm::Type::getInt64Ty(context)}, false));
  // Not a per-CPU declaration.
  EXPECT_EQ(memcmp->getMetadata("morva.zelto.target.meta"), nullptr);
  for (ZeltoValue call : {first, second}) {
    auto *instruction = llvm::cast<llvm::CallInst>(V(call));
    EXPECT_EQ(instruction->getCalledFunction(), memcmp);
    EXPECT_TRUE(instruction->getType()->isIntegerTy(32));
  }
  EXPECT_MODULE_VALID(module);
}

TEST_F(MemoryOperations, CopyMoveAndSetAlignToAPowerOfTwoNotAbove) {
  struct Case {
    uint32_t alignment;
    uint64_t expected; // 0: no alignment
  };
  // The alignment is rounded down to a power of two: 3 gives 2, and 24 gives 16, because 32 would
  // promise more than the caller did. Zero sets no alignment, which differs from an explicit 1.
  const Case cases[] = {{0, 0}, {1, 1}, {3, 2}, {24, 16}, {4096, 4096}};
  Begin(Ty(0), {Ptr(), Ptr(), I64()});
  for (const Case &c : cases) {
    for (bool isVolatile : {false, true}) {
      // The cast fails unless the builder made this very intrinsic, so it also checks the kind of
      // operation.
      auto *copy = llvm::cast<llvm::MemCpyInst>(
          V(zelto_Memcpy(body, Arg(0), Arg(1), Arg(2), c.alignment, isVolatile)));
      auto *move = llvm::cast<llvm::MemMoveInst>(
          V(zelto_Memmove(body, Arg(0), Arg(1), Arg(2), c.alignment, isVolatile)));
      auto *set = llvm::cast<llvm::MemSetInst>(V(zelto_Memset(
          body, Arg(0), Int(Ty(5), 0x5A), Arg(2), c.alignment, isVolatile)));
      // Copy and move share a base class and the same checks. Set has no source operand, so it is
      // checked separately below.
      for (llvm::MemTransferInst *transfer : {static_cast<llvm::MemTransferInst *>(copy),
                                              static_cast<llvm::MemTransferInst *>(move)}) {
        // A missing alignment reads as 1 here, so the cases 0 and 1 look alike; the next check
        // tells them apart.
        EXPECT_EQ(transfer->getDestAlign().valueOrOne().value(),
                  c.expected ? c.expected : 1) << c.alignment;
        EXPECT_EQ(transfer->getDestAlign().has_value(), c.expected != 0) << c.alignment;
        // The builder takes one alignment and applies it to both pointers.
        EXPECT_EQ(transfer->getSourceAlign(), transfer->getDestAlign()) << c.alignment;
        EXPECT_EQ(transfer->isVolatile(), isVolatile);
        EXPECT_EQ(transfer->getRawDest(), V(Arg(0)));
        EXPECT_EQ(transfer->getRawSource(), V(Arg(1)));
        EXPECT_EQ(transfer->getLength(), V(Arg(2)));
      }
      EXPECT_EQ(set->getDestAlign().has_value(), c.expected != 0) << c.alignment;
      // With no alignment there is no value to dereference, so zero ends at the check above.
      if (c.expected)
        EXPECT_EQ(set->getDestAlign()->value(), c.expected) << c.alignment;
      EXPECT_EQ(set->isVolatile(), isVolatile);
      EXPECT_EQ(llvm::cast<llvm::ConstantInt>(set->getValue())->getZExtValue(), 0x5Au);
    }
  }
  Return();
  EXPECT_MODULE_VALID(module);
}

TEST_F(MemoryOperations, AllocaAtEntryFromALoopBodyLeavesTheBuilderInPlace) {
  Begin(I32(), {I32()});
  llvm::BasicBlock &entry = F(function)->getEntryBlock();
  // entry: a slot made at the builder's position, then the loop.
  ZeltoValue slot = zelto_Alloca(body, I32(), nullptr, 0, false);
  ASSERT_EQ(&entry.front(), V(slot));
  ZeltoLabel loopLabel = zelto_CreateLabel(body, "loop");
  // The entry block has no terminator yet. The module is valid at the end only if emitting the
  // label also joins the entry block to the loop.
  zelto_EmitLabel(body, loopLabel);
  llvm::BasicBlock *loop = B(loopLabel);
  // The atomic operations serve as markers: they stay in the block as real instructions, so their
  // neighbours show where the builder was.
  ZeltoValue inLoop = zelto_AtomicAdd(body, slot, Arg(0));
  ASSERT_EQ(llvm::cast<llvm::Instruction>(V(inLoop))->getParent(), loop);

  // The last argument asks for a place in the entry block, though the builder is in the loop. An
  // alloca left in the loop would take new stack space on each pass.
  ZeltoValue hoisted = zelto_Alloca(body, I64(), nullptr, 24, true);
  ZeltoValue next = zelto_AtomicSub(body, slot, Arg(0));
  // A dynamic alloca stays where the builder is.
  ZeltoValue dynamic = zelto_Alloca(body, Ty(5), Arg(0), 0, false);
  ZeltoLabel exit = zelto_CreateLabel(body, "exit");
  // This closes the loop: a non-zero argument branches back to it, and zero goes on to the exit.
  zelto_GotoIfElse(body, zelto_ConvertToBool1(body, Arg(0)), loopLabel, exit);
  zelto_EmitLabel(body, exit);
  Return(Arg(0));

  auto *alloca = llvm::cast<llvm::AllocaInst>(V(hoisted));
  EXPECT_EQ(alloca->getParent(), &entry);
  EXPECT_EQ(&entry.front(), alloca);
  // The hoisted alloca goes before the existing slot, not after it.
  EXPECT_EQ(alloca->getNextNode(), V(slot));
  EXPECT_TRUE(alloca->getAllocatedType()->isIntegerTy(64));
  // The requested 24 is rounded down to 16, as for the memory operations above.
  EXPECT_EQ(alloca->getAlign().value(), 16u);
  EXPECT_TRUE(alloca->getName().empty());
  // The builder went on in the loop, right after the instruction before the alloca.
  EXPECT_EQ(llvm::cast<llvm::Instruction>(V(inLoop))->getNextNode(), V(next));
  auto *dynamicAlloca = llvm::cast<llvm::AllocaInst>(V(dynamic));
  EXPECT_EQ(dynamicAlloca->getParent(), loop);
  EXPECT_EQ(llvm::cast<llvm::Instruction>(V(next))->getNextNode(), dynamicAlloca);
  // The count is a function argument, known only at run time, which is what makes this alloca
  // dynamic.
  EXPECT_EQ(dynamicAlloca->getArraySize(), V(Arg(0)));
  EXPECT_MODULE_VALID(module);
}

TEST_F(MemoryOperations, AllocaAtEntryWithTheBuilderInTheEntryBlock) {
  Begin(I32(), {I32()});
  // In an empty entry block, then before the instructions already there.
  ZeltoValue slot = zelto_Alloca(body, I32(), nullptr, 0, true);
  ZeltoValue add = zelto_AtomicAdd(body, slot, Arg(0));
  // The builder is already in the entry block here, but at its end. The alloca must go to the
  // front, and the builder must return to the end.
  ZeltoValue hoisted = zelto_Alloca(body, Ty(13), nullptr, 0, true);
  ZeltoValue sub = zelto_AtomicSub(body, slot, Arg(0));
  Return(Arg(0));

  std::vector<llvm::Value *> order;
  for (llvm::Instruction &instruction : F(function)->getEntryBlock())
    order.push_back(&instruction);
  // The fifth instruction is the return. The alloca created third comes first, and sub still
  // follows add, which shows that the insertion point was restored.
  ASSERT_EQ(order.size(), 5u);
  EXPECT_EQ(order[0], V(hoisted));
  EXPECT_EQ(order[1], V(slot));
  EXPECT_EQ(order[2], V(add));
  EXPECT_EQ(order[3], V(sub));
  EXPECT_MODULE_VALID(module);
}

} // namespace
