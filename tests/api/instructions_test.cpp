// Instructions: arithmetic, comparisons, conversions, loads, stores and aggregates.
#include "api/body_builder_fixture.h"

#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/IntrinsicInst.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Operator.h>

using namespace zelto_test;

namespace {

// Builds small functions through the zelto_ C interface and inspects the LLVM objects that result.
// A typical test opens a body with Begin and a parameter list, passes Arg(n) handles to the calls,
// turns returned handles into LLVM values with V, and ends the block with Return. The body,
// function and module are fixture state, so instructions land in the current block in call order.
// The validity check comes last because a block without a terminator is not valid IR. Operands are
// mostly function arguments, which keeps results from being folded into constants and lets the
// casts to instruction classes hold.
class Instructions : public BodyBuilderTest {
protected:
  llvm::LLVMContext &Ctx() { return M(module)->getContext(); }
  ZeltoType F64() { return Ty(14); }
  llvm::Instruction *I(ZeltoValue value) { return llvm::cast<llvm::Instruction>(V(value)); }
};

using BinaryFn = ZeltoValue (*)(ZeltoFunctionBodyBuilder, ZeltoValue, ZeltoValue, bool);

// One row per function and flag value. The flag's meaning depends on the function: for addition,
// subtraction and multiplication it asks for the no-wrap flags, for division it selects the signed
// form. The expected effect is therefore spelled out in the remaining fields.
struct BinaryCase {
  const char *name;
  BinaryFn emit;
  bool flag;
  // Two opcodes because the same entry point serves both operand kinds. The flag can change the
  // integer one but not the float one: both division rows expect FDiv.
  unsigned integerOpcode, floatOpcode;
  bool noWrapFlags; // integer form carries nuw and nsw
};

class BinaryOperations : public Instructions,
                         public ::testing::WithParamInterface<BinaryCase> {};

// Makes the same call on an i32 pair and on a float pair, so the operand type alone has to choose
// the form. The DivSigned row, for example, gives SDiv on arguments 0 and 1 and FDiv on arguments
// 2 and 3.
TEST_P(BinaryOperations, PickTheFormByOperandType) {
  const BinaryCase &c = GetParam();
  Begin(Ty(0), {I32(), I32(), F32(), F32()});
  auto *integer = llvm::cast<llvm::BinaryOperator>(V(c.emit(body, Arg(0), Arg(1), c.flag)));
  auto *floating = llvm::cast<llvm::Instruction>(V(c.emit(body, Arg(2), Arg(3), c.flag)));
  Return();

  EXPECT_EQ(integer->getOpcode(), c.integerOpcode);
  // The wrap-flag getters may be called only on operators that can carry those flags. SDiv and
  // UDiv cannot, so the division rows skip this block.
  if (llvm::isa<llvm::OverflowingBinaryOperator>(integer)) {
    EXPECT_EQ(integer->hasNoUnsignedWrap(), c.noWrapFlags);
    EXPECT_EQ(integer->hasNoSignedWrap(), c.noWrapFlags);
  }
  EXPECT_EQ(floating->getOpcode(), c.floatOpcode);
  // Holds for the rows with a true flag too: asking for no-wrap integer arithmetic must not relax
  // the floating-point form.
  EXPECT_FALSE(floating->getFastMathFlags().any());
  EXPECT_TRUE(integer->getName().empty());
  EXPECT_MODULE_VALID(module);
}

using llvm::Instruction;
// The lambda turns the name field into the test's suffix. Googletest needs these suffixes to be
// unique and made of letters, digits or underscores, so a new row needs its own such name.
INSTANTIATE_TEST_SUITE_P(
    Instructions, BinaryOperations,
    ::testing::Values(
        BinaryCase{"AddNoWrap", zelto_Add, true, Instruction::Add, Instruction::FAdd, true},
        BinaryCase{"Add", zelto_Add, false, Instruction::Add, Instruction::FAdd, false},
        BinaryCase{"SubNoWrap", zelto_Sub, true, Instruction::Sub, Instruction::FSub, true},
        BinaryCase{"Sub", zelto_Sub, false, Instruction::Sub, Instruction::FSub, false},
        BinaryCase{"MulNoWrap", zelto_Mul, true, Instruction::Mul, Instruction::FMul, true},
        BinaryCase{"Mul", zelto_Mul, false, Instruction::Mul, Instruction::FMul, false},
        BinaryCase{"DivSigned", zelto_Div, true, Instruction::SDiv, Instruction::FDiv, false},
        BinaryCase{"DivUnsigned", zelto_Div, false, Instruction::UDiv, Instruction::FDiv,
                   false}),
    [](const ::testing::TestParamInfo<BinaryCase> &info) { return info.param.name; });

// Covers the operations that are tried on integers only here. Remainder and right shift appear
// twice because their last argument selects the signed or unsigned form: true gives SRem and AShr,
// false gives URem and LShr.
TEST_F(Instructions, IntegerOnlyOperations) {
  Begin(Ty(0), {I32(), I32()});
  // A braced list is evaluated from left to right, so the instructions are emitted in table order
  // while the array is being built. That is why Begin must come before it and Return after it.
  const std::pair<ZeltoValue, unsigned> cases[] = {
      {zelto_Rem(body, Arg(0), Arg(1), true), Instruction::SRem},
      {zelto_Rem(body, Arg(0), Arg(1), false), Instruction::URem},
      {zelto_And(body, Arg(0), Arg(1)), Instruction::And},
      {zelto_Or(body, Arg(0), Arg(1)), Instruction::Or},
      {zelto_Xor(body, Arg(0), Arg(1)), Instruction::Xor},
      {zelto_ShiftLeft(body, Arg(0), Arg(1)), Instruction::Shl},
      {zelto_ShiftRight(body, Arg(0), Arg(1), true), Instruction::AShr},
      {zelto_ShiftRight(body, Arg(0), Arg(1), false), Instruction::LShr},
  };
  Return();
  for (const auto &[value, opcode] : cases) {
    auto *op = llvm::cast<llvm::BinaryOperator>(V(value));
    EXPECT_EQ(op->getOpcode(), opcode) << op->getOpcodeName();
    // Operand order is checked as well as the opcode, because swapping the operands of a remainder
    // or a shift would change the result without changing the opcode.
    EXPECT_EQ(op->getOperand(0), V(Arg(0)));
    EXPECT_EQ(op->getOperand(1), V(Arg(1)));
  }
  EXPECT_MODULE_VALID(module);
}

// Neither integer operation has an LLVM opcode of its own: not is x xor -1 (5 becomes -6) and
// negation is 0 - x. Only the float form has a unary instruction.
TEST_F(Instructions, NotAndNeg) {
  Begin(Ty(0), {I32(), F32()});
  auto *bitNot = llvm::cast<llvm::BinaryOperator>(V(zelto_Not(body, Arg(0))));
  auto *intNeg = llvm::cast<llvm::BinaryOperator>(V(zelto_Neg(body, Arg(0))));
  auto *floatNeg = llvm::cast<llvm::UnaryOperator>(V(zelto_Neg(body, Arg(1))));
  Return();

  EXPECT_EQ(bitNot->getOpcode(), Instruction::Xor);
  EXPECT_TRUE(llvm::cast<llvm::ConstantInt>(bitNot->getOperand(1))->isMinusOne());
  EXPECT_EQ(intNeg->getOpcode(), Instruction::Sub);
  // The constant is the left operand here, whereas in the xor above it is the right one. With the
  // operands reversed, x - 0 would just return x.
  EXPECT_TRUE(llvm::cast<llvm::ConstantInt>(intNeg->getOperand(0))->isZero());
  EXPECT_EQ(intNeg->getOperand(1), V(Arg(0)));
  // Without the no-wrap flags, negating the smallest i32 wraps back to itself. With nsw the result
  // would be poison.
  EXPECT_FALSE(intNeg->hasNoSignedWrap());
  EXPECT_FALSE(intNeg->hasNoUnsignedWrap());
  // FNeg flips the sign even for zero. A subtraction 0.0 - x would turn +0.0 into +0.0 instead of
  // -0.0.
  EXPECT_EQ(floatNeg->getOpcode(), Instruction::FNeg);
  EXPECT_MODULE_VALID(module);
}

// For doubles the remainder becomes a call to a named declaration, so the result is a CallInst
// rather than an arithmetic instruction.
TEST_F(Instructions, FloatingPointRemainderCallsFmodInsteadOfFrem) {
  Begin(Ty(0), {F64(), F64()});
  ZeltoValue rem = zelto_Rem(body, Arg(0), Arg(1), true);
  Return();
  // FRem is a BinaryOperator in LLVM, so an empty list rules it out anywhere in the function, not
  // only as the returned value.
  EXPECT_TRUE(InstructionsOf<llvm::BinaryOperator>(F(function)).empty());
  auto *call = llvm::dyn_cast<llvm::CallInst>(V(rem));
  ASSERT_NE(call, nullptr);
  ASSERT_NE(call->getCalledFunction(), nullptr);
  // Only the prefix is compared. The rest of the name holds an operation number and the operand
  // types.
  EXPECT_TRUE(call->getCalledFunction()->getName().starts_with("zelto.intrinsic.fmod."));
  EXPECT_EQ(call->getArgOperand(0), V(Arg(0)));
  EXPECT_EQ(call->getArgOperand(1), V(Arg(1)));
  EXPECT_MODULE_VALID(module);
}

using CompareFn = ZeltoValue (*)(ZeltoFunctionBodyBuilder, ZeltoValue, ZeltoValue, bool);

// The flag reads differently for the two operand kinds. On integers it selects the unsigned
// predicate, on floats the unordered one. With a NaN operand, FCMP_OLT gives false and FCMP_ULT
// gives true.
TEST_F(Instructions, OrderedComparisonPredicates) {
  using P = llvm::CmpInst::Predicate;
  struct Case {
    CompareFn compare;
    // The Flagged columns hold the predicate expected when the last argument is true. The U in
    // ICMP_ULT means unsigned, the one in FCMP_ULT means unordered.
    P integer, integerFlagged, floating, floatingFlagged;
  };
  const Case cases[] = {
      {zelto_CompareLessThan, P::ICMP_SLT, P::ICMP_ULT, P::FCMP_OLT, P::FCMP_ULT},
      {zelto_CompareLessOrEqual, P::ICMP_SLE, P::ICMP_ULE, P::FCMP_OLE, P::FCMP_ULE},
      {zelto_CompareGreaterThan, P::ICMP_SGT, P::ICMP_UGT, P::FCMP_OGT, P::FCMP_UGT},
      {zelto_CompareGreaterOrEqual, P::ICMP_SGE, P::ICMP_UGE, P::FCMP_OGE, P::FCMP_UGE},
  };
  Begin(Ty(0), {I32(), I32(), F32(), F32()});
  for (const Case &c : cases) {
    const std::pair<ZeltoValue, P> results[] = {
        {c.compare(body, Arg(0), Arg(1), false), c.integer},
        {c.compare(body, Arg(0), Arg(1), true), c.integerFlagged},
        {c.compare(body, Arg(2), Arg(3), false), c.floating},
        {c.compare(body, Arg(2), Arg(3), true), c.floatingFlagged},
    };
    for (const auto &[value, predicate] : results) {
      // CmpInst is the common base of ICmpInst and FCmpInst, so one loop can check integer and
      // float results alike.
      auto *compare = llvm::cast<llvm::CmpInst>(V(value));
      EXPECT_EQ(compare->getPredicate(), predicate);
      EXPECT_TRUE(compare->getType()->isIntegerTy(1));
    }
  }
  Return();
  EXPECT_MODULE_VALID(module);
}

// The float predicates are exact opposites, also for NaN: OEQ gives false and UNE gives true when
// either side is NaN. An ordered not-equal would give false in both cases.
TEST_F(Instructions, EqualityPredicates) {
  using P = llvm::CmpInst::Predicate;
  Begin(Ty(0), {I32(), I32(), F32(), F32(), Vec(11, 4), Vec(11, 4)});
  const std::pair<ZeltoValue, P> results[] = {
      {zelto_CompareEqual(body, Arg(0), Arg(1)), P::ICMP_EQ},
      {zelto_CompareNotEqual(body, Arg(0), Arg(1)), P::ICMP_NE},
      {zelto_CompareEqual(body, Arg(2), Arg(3)), P::FCMP_OEQ},
      {zelto_CompareNotEqual(body, Arg(2), Arg(3)), P::FCMP_UNE},
  };
  // Comparing vectors works lane by lane, so two vectors of four i32 give a vector of four i1, not
  // a single bool.
  ZeltoValue vectorEqual = zelto_CompareEqual(body, Arg(4), Arg(5));
  Return();
  for (const auto &[value, predicate] : results)
    EXPECT_EQ(llvm::cast<llvm::CmpInst>(V(value))->getPredicate(), predicate);
  auto *vectorType = llvm::cast<llvm::FixedVectorType>(V(vectorEqual)->getType());
  EXPECT_EQ(vectorType->getNumElements(), 4u);
  EXPECT_TRUE(vectorType->getElementType()->isIntegerTy(1));
  EXPECT_MODULE_VALID(module);
}

// Pointers are not compared directly. Both sides are first converted to i64, and the integer
// comparison works on the results.
TEST_F(Instructions, PointerEqualityComparesI64) {
  Begin(Ty(0), {Ptr(), Ptr()});
  auto *equal = llvm::cast<llvm::ICmpInst>(V(zelto_CompareEqual(body, Arg(0), Arg(1))));
  auto *notEqual = llvm::cast<llvm::ICmpInst>(V(zelto_CompareNotEqual(body, Arg(0), Arg(1))));
  Return();
  EXPECT_EQ(equal->getPredicate(), llvm::CmpInst::ICMP_EQ);
  EXPECT_EQ(notEqual->getPredicate(), llvm::CmpInst::ICMP_NE);
  for (unsigned i = 0; i < 2; ++i) {
    auto *cast = llvm::cast<llvm::PtrToIntInst>(equal->getOperand(i));
    EXPECT_EQ(cast->getOperand(0), V(Arg(i)));
    EXPECT_TRUE(cast->getType()->isIntegerTy(64));
  }
  // Two comparisons with two operands each give four casts. The second comparison makes its own
  // casts and does not reuse those of the first, although the arguments are the same.
  EXPECT_EQ(InstructionsOf<llvm::PtrToIntInst>(F(function)).size(), 4u);
  EXPECT_MODULE_VALID(module);
}

// Three paths are covered: a bool comes back unchanged, a bool that was widened is traced back to
// its source, and other values are compared with zero.
TEST_F(Instructions, ConvertToBool1) {
  Begin(Ty(0), {Ty(1), Ty(1), F64(), I32()});
  EXPECT_EQ(zelto_ConvertToBool1(body, Arg(0)), Arg(0));
  // Signedness 1 on a bool source gives a sign extension, so true would be widened to -1. The
  // conversion back must recognise this instruction.
  ZeltoValue widened = zelto_ConvertTo(body, Arg(1), 1, I32(), 1);
  ASSERT_TRUE(llvm::isa<llvm::SExtInst>(V(widened)));
  // The size is taken after the widening has been emitted, so a later difference could come only
  // from the conversion under test.
  const size_t before = F(function)->getEntryBlock().size();
  EXPECT_EQ(zelto_ConvertToBool1(body, widened), Arg(1));
  EXPECT_EQ(F(function)->getEntryBlock().size(), before); // nothing emitted

  auto *fromDouble = llvm::cast<llvm::FCmpInst>(V(zelto_ConvertToBool1(body, Arg(2))));
  auto *fromInt = llvm::cast<llvm::ICmpInst>(V(zelto_ConvertToBool1(body, Arg(3))));
  Return();
  EXPECT_EQ(fromDouble->getPredicate(), llvm::CmpInst::FCMP_ONE); // NaN gives false
  auto *zero = llvm::cast<llvm::ConstantFP>(fromDouble->getOperand(1));
  EXPECT_TRUE(zero->isZero());
  // Positive zero is enough for both zeros, since -0.0 compares equal to +0.0 and so also converts
  // to false.
  EXPECT_FALSE(zero->isNegative());
  EXPECT_EQ(fromInt->getPredicate(), llvm::CmpInst::ICMP_NE);
  EXPECT_TRUE(llvm::cast<llvm::ConstantInt>(fromInt->getOperand(1))->isZero());
  EXPECT_MODULE_VALID(module);
}

// The source's signedness decides how an integer is widened or turned into a float, and the
// destination's decides how a float becomes an integer. Rows 1 and 2 differ only in the source
// sign and give SExt and ZExt; rows 6 and 7 differ only in the destination sign and give FPToSI
// and FPToUI.
TEST_F(Instructions, ConvertToPicksTheCastBySignedness) {
  struct Case {
    uint32_t from;
    // An int rather than a bool, and nonzero does not simply mean signed: the row that passes 2
    // expects UIToFP, while the same types with 1 expect SIToFP.
    int sourceSigned;
    uint32_t to;
    int destinationSigned;
    unsigned opcode;
  };
  const Case cases[] = {
      {11, 1, 12, 1, Instruction::SExt},    {11, 0, 12, 1, Instruction::ZExt},
      {12, 1, 11, 1, Instruction::Trunc},   {11, 1, 13, 1, Instruction::SIToFP},
      {11, 2, 13, 1, Instruction::UIToFP},  {13, 1, 11, 1, Instruction::FPToSI},
      {13, 1, 11, 0, Instruction::FPToUI},  {13, 1, 14, 1, Instruction::FPExt},
      {17, 0, 12, 0, Instruction::PtrToInt}, {11, 0, 13, 0, Instruction::UIToFP},
  };
  // Each case gets a parameter of its source type, in table order, so that Arg(i) is the operand
  // of cases[i].
  std::vector<ZeltoType> params;
  for (const Case &c : cases)
    params.push_back(Ty(c.from));
  // The parameter list comes from the table, so the function is declared step by step. Ending the
  // declaration yields the handle that BeginBody needs, which fixes the order of these calls.
  ZeltoFunctionDeclBuilder decl = zelto_BeginFunction(module, Ty(0), 0, "f");
  for (ZeltoType param : params)
    zelto_AddFunctionParameter(decl, param, "", false, 0, 0);
  function = zelto_EndFunction(decl);
  BeginBody(function);
  for (uint32_t i = 0; i < std::size(cases); ++i) {
    const Case &c = cases[i];
    auto *cast = llvm::cast<llvm::CastInst>(
        V(zelto_ConvertTo(body, Arg(i), c.sourceSigned, Ty(c.to), c.destinationSigned)));
    EXPECT_EQ(cast->getOpcode(), c.opcode) << "case " << i;
    EXPECT_EQ(cast->getType(), T(Ty(c.to)));
  }
  EXPECT_EQ(zelto_ConvertTo(body, Arg(0), 1, I32(), 1), Arg(0)); // same type: no cast
  Return();
  EXPECT_MODULE_VALID(module);
}

// LLVM's inttoptr zero-extends an integer narrower than the pointer. A signed i32 of -1 would
// become 0x00000000FFFFFFFF, so it is first sign-extended to i64, which keeps all upper bits set.
TEST_F(Instructions, SignedIntegerToPointerIsSignExtendedFirst) {
  Begin(Ty(0), {I32(), I64()});
  auto *fromSigned = llvm::cast<llvm::IntToPtrInst>(V(zelto_ConvertTo(body, Arg(0), 1, Ptr(), 0)));
  auto *fromUnsigned =
      llvm::cast<llvm::IntToPtrInst>(V(zelto_ConvertTo(body, Arg(0), 0, Ptr(), 0)));
  auto *fromWide = llvm::cast<llvm::IntToPtrInst>(V(zelto_ConvertTo(body, Arg(1), 1, Ptr(), 0)));
  Return();
  auto *extension = llvm::cast<llvm::SExtInst>(fromSigned->getOperand(0));
  EXPECT_EQ(extension->getOperand(0), V(Arg(0)));
  EXPECT_TRUE(extension->getType()->isIntegerTy(64));
  // An unsigned source needs no extra step because the implicit zero extension is already right,
  // and the i64 source below already has full width.
  EXPECT_EQ(fromUnsigned->getOperand(0), V(Arg(0)));
  EXPECT_EQ(fromWide->getOperand(0), V(Arg(1)));
  EXPECT_MODULE_VALID(module);
}

// A bool counts as unsigned here: true becomes 1 or 1.0. The signed conversions would give -1 and
// -1.0, since the only bit of an i1 is its sign bit.
TEST_F(Instructions, Bool1ConversionsAndPointerCasts) {
  Begin(Ty(0), {Ty(1), Ptr(), I64(), I32()});
  auto *toInt = llvm::cast<llvm::CastInst>(V(zelto_ConvertBool1To(body, Arg(0), I32())));
  auto *toFloat = llvm::cast<llvm::CastInst>(V(zelto_ConvertBool1To(body, Arg(0), F32())));
  auto *toInteger = llvm::cast<llvm::PtrToIntInst>(V(zelto_PointerToInt(body, Arg(1), I64())));
  auto *toPointer = llvm::cast<llvm::IntToPtrInst>(V(zelto_IntToPointer(body, Arg(2), Ptr())));
  auto *bitCast = llvm::cast<llvm::BitCastInst>(V(zelto_BitCastTo(body, Arg(3), F32())));
  auto *select = llvm::cast<llvm::SelectInst>(V(zelto_Select(body, Arg(0), Arg(2), Arg(2))));
  Return();
  EXPECT_EQ(toInt->getOpcode(), Instruction::ZExt);
  EXPECT_EQ(toFloat->getOpcode(), Instruction::UIToFP);
  EXPECT_EQ(toInteger->getOperand(0), V(Arg(1)));
  EXPECT_EQ(toPointer->getOperand(0), V(Arg(2)));
  EXPECT_EQ(bitCast->getType(), T(F32()));
  EXPECT_EQ(select->getCondition(), V(Arg(0)));
  EXPECT_MODULE_VALID(module);
}

// Runs with a null builder and without any open body, so nothing can be emitted and the results
// have to be constants. The bits 0x3F800000 are the IEEE single-precision encoding of 1.0.
TEST_F(Instructions, BitCastWithoutBuilderAndSizeOfAreConstants) {
  ZeltoValue bits = zelto_BitCastTo(nullptr, zelto_ConstantInt(I32(), 0x3F800000), F32());
  auto *one = llvm::dyn_cast<llvm::ConstantFP>(V(bits));
  ASSERT_NE(one, nullptr);
  EXPECT_TRUE(one->isExactlyValue(1.0));

  auto *pair = llvm::StructType::get(Ctx(), {llvm::Type::getInt64Ty(Ctx()),
                                             llvm::Type::getInt8Ty(Ctx())});
  auto *size = llvm::dyn_cast<llvm::Constant>(V(zelto_SizeOf(nullptr, H(pair))));
  ASSERT_NE(size, nullptr);
  EXPECT_TRUE(size->getType()->isIntegerTy(64));
  // LLVM keeps one object per distinct constant in a context, so comparing the pointers compares
  // the whole size expression.
  EXPECT_EQ(size, llvm::ConstantExpr::getSizeOf(pair));
}

// The first index steps over whole pairs and the second picks member 1 inside the chosen pair.
// Operand 0 of the instruction is the base pointer, so the first index is operand 1.
TEST_F(Instructions, GetElementAddressHasNoWrapFlags) {
  auto *pair = llvm::StructType::get(Ctx(), {llvm::Type::getInt64Ty(Ctx()),
                                             llvm::Type::getInt32Ty(Ctx())});
  Begin(Ty(0), {Ptr(), I32()});
  ZeltoValue indices[] = {Arg(1), zelto_ConstantInt(I32(), 1)};
  auto *gep = llvm::cast<llvm::GetElementPtrInst>(
      V(zelto_GetElementAddress(body, H(pair), Arg(0), indices, 2)));
  Return();
  EXPECT_EQ(gep->getSourceElementType(), pair);
  EXPECT_EQ(gep->getPointerOperand(), V(Arg(0)));
  ASSERT_EQ(gep->getNumIndices(), 2u);
  EXPECT_EQ(gep->getOperand(1), V(Arg(1)));
  // With inbounds or a no-wrap flag, an address that left the object or wrapped would be poison.
  // Without them it is plain address arithmetic.
  EXPECT_FALSE(gep->isInBounds());
  EXPECT_EQ(gep->getNoWrapFlags(), llvm::GEPNoWrapFlags::none());
  EXPECT_MODULE_VALID(module);
}

// After the pointer come the alignment and four switches: volatile, atomic, invariant and
// dereferenceable. Each load here turns on at most one switch, so an effect can be traced to its
// argument.
TEST_F(Instructions, LoadOptions) {
  Begin(Ty(0), {Ptr()});
  auto *plain = llvm::cast<llvm::LoadInst>(V(zelto_Load(body, F64(), Arg(0), 0, false, false, false, false)));
  auto *aligned = llvm::cast<llvm::LoadInst>(V(zelto_Load(body, I32(), Arg(0), 24, true, false, false, false)));
  auto *atomic = llvm::cast<llvm::LoadInst>(V(zelto_Load(body, I64(), Arg(0), 8, false, true, false, false)));
  auto *deref = llvm::cast<llvm::LoadInst>(V(zelto_Load(body, Ptr(), Arg(0), 0, false, false, false, true)));
  Return();

  const llvm::DataLayout &layout = M(module)->getDataLayout();
  // An alignment argument of 0 selects the ABI alignment of the loaded type.
  EXPECT_EQ(plain->getAlign(), layout.getABITypeAlign(T(F64())));
  EXPECT_FALSE(plain->isVolatile());
  EXPECT_FALSE(plain->isAtomic());
  EXPECT_FALSE(plain->hasMetadataOtherThanDebugLoc());
  // LLVM alignments are powers of two, so the requested 24 is rounded down to 16, the largest
  // power of two that does not exceed it.
  EXPECT_EQ(aligned->getAlign().value(), 16u);
  EXPECT_TRUE(aligned->isVolatile());
  EXPECT_EQ(atomic->getOrdering(), llvm::AtomicOrdering::SequentiallyConsistent);
  EXPECT_EQ(atomic->getSyncScopeID(), llvm::SyncScope::System);
  llvm::MDNode *size = deref->getMetadata(llvm::LLVMContext::MD_dereferenceable);
  ASSERT_NE(size, nullptr);
  ASSERT_EQ(size->getNumOperands(), 1u);
  auto *bytes = llvm::mdconst::extract<llvm::ConstantInt>(size->getOperand(0));
  EXPECT_TRUE(bytes->getType()->isIntegerTy(64));
  // The byte count is the allocation size of the loaded type, here a pointer, taken from the
  // module's data layout.
  EXPECT_EQ(bytes->getZExtValue(), layout.getTypeAllocSize(T(Ptr())).getFixedValue());
  // The shared invariant tuple is created on demand, and no load in this function asked for it.
  EXPECT_EQ(M(module)->getNamedMetadata("zelto.invariant"), nullptr);
  EXPECT_MODULE_VALID(module);
}

TEST_F(Instructions, DereferenceableMarksOnlyPointerLoads) {
  // The verifier rejects !dereferenceable on a load of anything but a pointer.
  Begin(Ty(0), {Ptr()});
  const ZeltoType types[] = {I32(), F64(), Vec(13, 4), Ty(1), Ptr()};
  std::vector<llvm::LoadInst *> loads;
  for (ZeltoType type : types)
    loads.push_back(llvm::cast<llvm::LoadInst>(
        V(zelto_Load(body, type, Arg(0), 0, false, false, false, true))));
  Return();
  // Comparing the two bools checks both directions: the pointer load must have the metadata and
  // the other four must not, although all five asked for it.
  for (llvm::LoadInst *load : loads)
    EXPECT_EQ(load->hasMetadata(llvm::LLVMContext::MD_dereferenceable),
              load->getType()->isPointerTy())
        << PrintIR(load);
  EXPECT_MODULE_VALID(module);
}

// The metadata node is an empty tuple registered once under a module-level name. The second load
// finds it there, even though its type differs, so the named node still has a single operand.
TEST_F(Instructions, InvariantLoadsShareOneModuleTuple) {
  Begin(Ty(0), {Ptr()});
  auto *first = llvm::cast<llvm::LoadInst>(V(zelto_Load(body, I32(), Arg(0), 0, false, false, true, false)));
  auto *second = llvm::cast<llvm::LoadInst>(V(zelto_Load(body, F32(), Arg(0), 0, false, false, true, false)));
  Return();
  llvm::NamedMDNode *named = M(module)->getNamedMetadata("zelto.invariant");
  ASSERT_NE(named, nullptr);
  ASSERT_EQ(named->getNumOperands(), 1u);
  llvm::MDNode *tuple = named->getOperand(0);
  EXPECT_EQ(tuple->getNumOperands(), 0u);
  EXPECT_EQ(first->getMetadata(llvm::LLVMContext::MD_invariant_load), tuple);
  EXPECT_EQ(second->getMetadata(llvm::LLVMContext::MD_invariant_load), tuple);
  EXPECT_MODULE_VALID(module);
}

// The limit is 1024 bits. An array of 128 bytes is exactly 1024 bits and stays a store; 129 bytes
// are 1032 bits and become a memset. The two kinds are collected separately below, each in
// emission order.
TEST_F(Instructions, StoresOfZeroAggregatesAboveOneKilobitAreMemsets) {
  auto *small = llvm::ArrayType::get(llvm::Type::getInt8Ty(Ctx()), 128);
  auto *large = llvm::ArrayType::get(llvm::Type::getInt8Ty(Ctx()), 129);
  Begin(Ty(0), {Ptr(), I32()});
  zelto_Store(body, Arg(0), zelto_ConstantZero(H(small)), 0, false);
  zelto_Store(body, Arg(0), zelto_ConstantZero(H(large)), 24, true);
  zelto_Store(body, Arg(0), zelto_ConstantZero(H(large)), 0, false);
  zelto_Store(body, Arg(0), Arg(1), 2, true);
  Return();

  auto stores = InstructionsOf<llvm::StoreInst>(F(function));
  ASSERT_EQ(stores.size(), 2u);
  EXPECT_EQ(stores[0]->getValueOperand()->getType(), small);
  EXPECT_EQ(stores[0]->getAlign().value(), 1u);
  EXPECT_FALSE(stores[0]->isVolatile());
  EXPECT_EQ(stores[1]->getValueOperand(), V(Arg(1)));
  // An alignment that is already a power of two is kept, even below the natural alignment of an
  // i32.
  EXPECT_EQ(stores[1]->getAlign().value(), 2u);
  EXPECT_TRUE(stores[1]->isVolatile());

  auto memsets = InstructionsOf<llvm::MemSetInst>(F(function));
  ASSERT_EQ(memsets.size(), 2u);
  for (llvm::MemSetInst *memset : memsets) {
    EXPECT_EQ(memset->getDest(), V(Arg(0)));
    EXPECT_EQ(llvm::cast<llvm::ConstantInt>(memset->getLength())->getZExtValue(), 129u);
    EXPECT_TRUE(llvm::cast<llvm::ConstantInt>(memset->getValue())->isZero());
  }
  // The requested 24 is rounded down to 16, as for loads. If the alignment were missing,
  // valueOrOne would yield 1 and the check would fail.
  EXPECT_EQ(memsets[0]->getDestAlign().valueOrOne().value(), 16u);
  EXPECT_TRUE(memsets[0]->isVolatile());
  // With an alignment of 0 the memset carries no destination alignment at all, whereas a store
  // falls back to the ABI alignment of its type.
  EXPECT_FALSE(memsets[1]->getDestAlign().has_value());
  EXPECT_FALSE(memsets[1]->isVolatile());
  EXPECT_MODULE_VALID(module);
}

// Aggregates are values, so inserting returns a new one and leaves its input as it was. The second
// insertion must start from the first result, or member 0 would stay undefined.
TEST_F(Instructions, ExtractAndInsertAggregateMembers) {
  auto *pair = llvm::StructType::get(Ctx(), {llvm::Type::getInt32Ty(Ctx()),
                                             llvm::Type::getFloatTy(Ctx())});
  Begin(Ty(0), {I32(), F32()});
  ZeltoValue first = zelto_InsertIntoAggregate(body, zelto_UndefValue(H(pair)), Arg(0), 0);
  ZeltoValue both = zelto_InsertIntoAggregate(body, first, Arg(1), 1);
  auto *extracted = llvm::cast<llvm::ExtractValueInst>(V(zelto_ExtractFromAggregate(body, both, 1)));
  Return();
  auto *insert = llvm::cast<llvm::InsertValueInst>(V(both));
  ASSERT_EQ(insert->getNumIndices(), 1u);
  EXPECT_EQ(insert->getIndices()[0], 1u);
  EXPECT_EQ(extracted->getAggregateOperand(), V(both));
  ASSERT_EQ(extracted->getNumIndices(), 1u);
  EXPECT_EQ(extracted->getIndices()[0], 1u);
  EXPECT_EQ(extracted->getType(), T(F32()));
  EXPECT_MODULE_VALID(module);
}

using InstructionsDeathTest = Instructions;

// The size of a scalable vector is a multiple known only at run time, so code that needs a fixed
// number of bytes or bits ends the process.
TEST_F(InstructionsDeathTest, ScalableSizesAreFatal) {
  auto *scalable = llvm::ScalableVectorType::get(llvm::Type::getInt32Ty(Ctx()), 4);
  Begin(Ty(0), {Ptr()});
  EXPECT_DEATH(zelto_Store(body, Arg(0), H(llvm::ConstantAggregateZero::get(scalable)), 0, false),
               "LLVM ERROR: Cannot implicitly convert a scalable size");
  // The dereferenceable switch is on because its metadata needs the size of the loaded type as a
  // number.
  EXPECT_DEATH(zelto_Load(body, H(scalable), Arg(0), 0, false, false, false, true),
               "LLVM ERROR: Cannot implicitly convert a scalable size");
  // The fatal call runs in a child process, so the parent's body is still open and is finished
  // normally.
  Return();
}

} // namespace
