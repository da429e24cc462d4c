// Atomic read-modify-write, compare-exchange and fences.
#include "api/body_builder_fixture.h"

using namespace zelto_test;

namespace {

using Atomics = BodyBuilderTest;

// A compare-exchange carries separate orderings for success and failure, so both are checked. Any
// other instruction, which would have neither property, records a failure without ending the
// calling test.
void ExpectSequentiallyConsistentSystemScope(llvm::Instruction *instruction) {
  if (auto *rmw = llvm::dyn_cast<llvm::AtomicRMWInst>(instruction)) {
    EXPECT_EQ(rmw->getOrdering(), llvm::AtomicOrdering::SequentiallyConsistent);
    EXPECT_EQ(rmw->getSyncScopeID(), llvm::SyncScope::System);
  } else if (auto *cmpxchg = llvm::dyn_cast<llvm::AtomicCmpXchgInst>(instruction)) {
    EXPECT_EQ(cmpxchg->getSuccessOrdering(), llvm::AtomicOrdering::SequentiallyConsistent);
    EXPECT_EQ(cmpxchg->getFailureOrdering(), llvm::AtomicOrdering::SequentiallyConsistent);
    EXPECT_EQ(cmpxchg->getSyncScopeID(), llvm::SyncScope::System);
  } else {
    ADD_FAILURE() << "not an atomic instruction";
  }
}

TEST_F(Atomics, ReadModifyWriteReturnsTheOldValue) {
  using Emit = ZeltoValue (*)(ZeltoFunctionBodyBuilder, ZeltoValue, ZeltoValue);
  // Each builder function is paired with the operation it must emit. They share one signature, so
  // a single loop covers them all.
  const std::pair<Emit, llvm::AtomicRMWInst::BinOp> cases[] = {
      {zelto_AtomicAdd, llvm::AtomicRMWInst::Add},
      {zelto_AtomicSub, llvm::AtomicRMWInst::Sub},
      {zelto_AtomicExchange, llvm::AtomicRMWInst::Xchg},
      {zelto_Intrinsic_atomic_and, llvm::AtomicRMWInst::And},
      {zelto_Intrinsic_atomic_or, llvm::AtomicRMWInst::Or},
  };
  // Type codes 9 to 12 are the 8, 16, 32 and 64-bit integers. Each gets its own function, f9 to
  // f12, holding all five operations, and the module is verified once after the loop.
  for (uint32_t typeCode : {9u, 10u, 11u, 12u}) {
    std::string name = "f" + std::to_string(typeCode);
    Begin(Ty(typeCode), {Ptr(), Ty(typeCode)}, name.c_str());
    for (auto [emit, op] : cases) {
      // The returned value must be the atomicrmw itself, since that instruction yields what memory
      // held before the operation. Storage sizes of 1, 2, 4 and 8 bytes are the alignments
      // expected below.
      auto *rmw = llvm::dyn_cast<llvm::AtomicRMWInst>(V(emit(body, Arg(0), Arg(1))));
      ASSERT_NE(rmw, nullptr);
      EXPECT_EQ(rmw->getOperation(), op);
      EXPECT_EQ(rmw->getPointerOperand(), V(Arg(0)));
      EXPECT_EQ(rmw->getValOperand(), V(Arg(1)));
      EXPECT_EQ(rmw->getType(), T(Ty(typeCode)));
      // The value type's natural alignment.
      EXPECT_EQ(rmw->getAlign().value(), M(module)->getDataLayout().getTypeStoreSize(rmw->getType()));
      ExpectSequentiallyConsistentSystemScope(rmw);
    }
    Return(Arg(1));
  }
  EXPECT_MODULE_VALID(module);
}

TEST_F(Atomics, CompareExchangeReturnsTheOldValueNotTheFlag) {
  Begin(I32(), {Ptr(), I32(), I32()});
  ZeltoValue old = zelto_AtomicCompareExchange(body, Arg(0), Arg(1), Arg(2));
  Return(old);
  // LLVM's cmpxchg yields a pair of the old value and a success flag. The builder's result must be
  // the extraction of element 0; index 1 would be the flag.
  auto *extract = llvm::dyn_cast<llvm::ExtractValueInst>(V(old));
  ASSERT_NE(extract, nullptr);
  EXPECT_EQ(extract->getIndices().vec(), std::vector<unsigned>{0});
  auto *cmpxchg = llvm::dyn_cast<llvm::AtomicCmpXchgInst>(extract->getAggregateOperand());
  ASSERT_NE(cmpxchg, nullptr);
  EXPECT_EQ(cmpxchg->getPointerOperand(), V(Arg(0)));
  EXPECT_EQ(cmpxchg->getCompareOperand(), V(Arg(1)));
  EXPECT_EQ(cmpxchg->getNewValOperand(), V(Arg(2)));
  ExpectSequentiallyConsistentSystemScope(cmpxchg);
  EXPECT_MODULE_VALID(module);
}

// Pointer values travel as integers as wide as an address-space-0 pointer.
TEST_F(Atomics, PointerValuesAreExchangedAsPointerWideIntegers) {
  struct Case {
    const char *dataLayout;
    unsigned width;
  };
  // The first layout names sizes for address spaces 270 to 272 only, so address space 0 keeps the
  // default of 64 bits. The second sets it to 32 with "p:32:32".
  const Case cases[] = {{"e-m:e-p270:32:32-p271:32:32-p272:64:64-i64:64-f80:128-n8:16:32:64-S128", 64},
                        {"e-m:e-p:32:32-Fi8-i64:64-v128:64:128-a:0:32-n32-S64", 32}};
  for (const Case &c : cases) {
    // Set before anything is built, because the integer width becomes part of the instructions as
    // they are created.
    M(module)->setDataLayout(c.dataLayout);
    std::string name = "f" + std::to_string(c.width);
    Begin(Ptr(), {Ptr(), Ptr(), Ptr()}, name.c_str());
    ZeltoValue exchanged = zelto_AtomicExchange(body, Arg(0), Arg(1));
    ZeltoValue compared = zelto_AtomicCompareExchange(body, Arg(0), Arg(1), Arg(2));
    Return(exchanged);

    // The chain is walked backwards from the result: inttoptr, then the integer atomicrmw, then
    // the ptrtoint of the new value. The address operand must be the argument itself, with no
    // conversion.
    auto *back = llvm::dyn_cast<llvm::IntToPtrInst>(V(exchanged));
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->getType()->isPointerTy());
    auto *rmw = llvm::dyn_cast<llvm::AtomicRMWInst>(back->getOperand(0));
    ASSERT_NE(rmw, nullptr);
    EXPECT_EQ(rmw->getOperation(), llvm::AtomicRMWInst::Xchg);
    EXPECT_TRUE(rmw->getType()->isIntegerTy(c.width)) << c.width;
    EXPECT_EQ(rmw->getPointerOperand(), V(Arg(0))); // the address is used as it is
    auto *asInt = llvm::dyn_cast<llvm::PtrToIntInst>(rmw->getValOperand());
    ASSERT_NE(asInt, nullptr);
    EXPECT_EQ(asInt->getOperand(0), V(Arg(1)));

    // One step longer than the exchange: inttoptr takes the extracted old value, which comes from
    // the cmpxchg. Both the expected and the replacement pointer must have been converted to
    // integers.
    auto *compareBack = llvm::dyn_cast<llvm::IntToPtrInst>(V(compared));
    ASSERT_NE(compareBack, nullptr);
    auto *extract = llvm::cast<llvm::ExtractValueInst>(compareBack->getOperand(0));
    auto *cmpxchg = llvm::cast<llvm::AtomicCmpXchgInst>(extract->getAggregateOperand());
    EXPECT_TRUE(cmpxchg->getCompareOperand()->getType()->isIntegerTy(c.width));
    EXPECT_EQ(llvm::cast<llvm::PtrToIntInst>(cmpxchg->getCompareOperand())->getOperand(0),
              V(Arg(1)));
    EXPECT_EQ(llvm::cast<llvm::PtrToIntInst>(cmpxchg->getNewValOperand())->getOperand(0),
              V(Arg(2)));
    EXPECT_MODULE_VALID(module);
    // Stops at the first layout that fails, before its module is destroyed and replaced.
    ASSERT_FALSE(HasFailure());
    // A data layout belongs to the whole module, so the next case starts with a new one. The
    // fixture's member is reassigned so that it again refers to a live module.
    zelto_DestroyModule(module);
    module = zelto_BeginModule(context, "test");
  }
}

TEST_F(Atomics, MemoryBarrierIsASequentiallyConsistentFence) {
  Begin(Ty(0), {});
  // Type code 0 is void, so the function needs no return value. The fence is the only instruction
  // under test, and its kind is asserted once the body has been closed.
  auto *fence = llvm::dyn_cast<llvm::FenceInst>(V(zelto_AtomicMemoryBarrier(body)));
  Return();
  ASSERT_NE(fence, nullptr);
  EXPECT_EQ(fence->getOrdering(), llvm::AtomicOrdering::SequentiallyConsistent);
  EXPECT_EQ(fence->getSyncScopeID(), llvm::SyncScope::System);
  EXPECT_MODULE_VALID(module);
}

} // namespace
