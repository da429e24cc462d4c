// Constants: integers and their truncation, floating-point values, zeros of every value
// type, metadata strings and constant aggregates.
#include "support/test_support.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Metadata.h>

#include <cstring>

using namespace zelto_test;

namespace {

// Handles are the LLVM pointers themselves under another type, so these two overloads turn types
// and values the tests make with LLVM directly into arguments for the C interface.
ZeltoType H(llvm::Type *type) { return reinterpret_cast<ZeltoType>(type); }
ZeltoValue H(llvm::Value *value) { return reinterpret_cast<ZeltoValue>(value); }

// LLVM keeps one object for each integer type and simple constant in a context. That is why the
// tests can compare types and constants by pointer, provided they are made through Ctx(), the
// context of the module under test.
class Constants : public ContextTest {
protected:
  llvm::LLVMContext &Ctx() { return M(module)->getContext(); }
  llvm::IntegerType *Int(unsigned bits) { return llvm::IntegerType::get(Ctx(), bits); }
  llvm::ConstantInt *CI(ZeltoValue value) { return llvm::cast<llvm::ConstantInt>(V(value)); }
};

TEST_F(Constants, IntegersAreTruncatedToTheirType) {
  // The 8-bit results keep the low eight bits: 0x1FF becomes 0xFF, which reads as 255 without sign
  // and as -1 with it. The signed and unsigned constructors therefore agree at this width.
  EXPECT_EQ(CI(zelto_ConstantInt(H(Int(8)), -1))->getSExtValue(), -1);
  EXPECT_EQ(CI(zelto_ConstantInt(H(Int(8)), 0x1FF))->getZExtValue(), 0xFFu);
  EXPECT_EQ(CI(zelto_ConstantUInt(H(Int(8)), 0x1FF))->getSExtValue(), -1);
  EXPECT_EQ(CI(zelto_ConstantUInt(H(Int(64)), UINT64_MAX))->getSExtValue(), -1);
  // Signed values widen with their sign, unsigned ones without.
  EXPECT_TRUE(CI(zelto_ConstantInt(H(Int(128)), -1))->isMinusOne());
  // The two constructors differ once the type is wider than 64 bits. Here the upper 64 bits must
  // be zero, giving 2^64 - 1, whereas -1 from the signed constructor above sets all 128 bits.
  EXPECT_EQ(CI(zelto_ConstantUInt(H(Int(128)), UINT64_MAX))->getValue(),
            llvm::APInt(128, UINT64_MAX));
  EXPECT_EQ(CI(zelto_ConstantInt(H(Int(32)), 7))->getType(), Int(32));
}

TEST_F(Constants, BoolsAreUnsigned) {
  EXPECT_TRUE(CI(zelto_ConstantBool(H(Int(1)), 1))->isOne());
  EXPECT_TRUE(CI(zelto_ConstantBool(H(Int(1)), 0))->isZero());
  // Anything that fits the type is kept as a number and not reduced to 1: 200 stays 200 in eight
  // bits, and 0xFFFFFFFF fills 32 bits.
  EXPECT_EQ(CI(zelto_ConstantBool(H(Int(8)), 200))->getZExtValue(), 200u);
  EXPECT_EQ(CI(zelto_ConstantBool(H(Int(32)), 0xFFFFFFFFu))->getZExtValue(), 0xFFFFFFFFu);
  // A value wider than the type is cut to its width rather than kept out of range.
  llvm::ConstantInt *cut = CI(zelto_ConstantBool(H(Int(1)), 2));
  // 2 is binary 10 and its lowest bit is 0, so one bit of it is false, not true. The pointer
  // comparison works because a context has a single `false` constant.
  EXPECT_EQ(cut, llvm::ConstantInt::getFalse(Ctx()));
}

TEST_F(Constants, FloatingPointValues) {
  auto *single = llvm::cast<llvm::ConstantFP>(V(zelto_ConstantFloat32(context, 1.5f)));
  auto *dbl = llvm::cast<llvm::ConstantFP>(V(zelto_ConstantFloat64(context, -0.25)));
  EXPECT_TRUE(single->getType()->isFloatTy());
  // 1.5 and -0.25 are exact in binary, so the comparison needs no tolerance.
  EXPECT_TRUE(single->isExactlyValue(1.5));
  EXPECT_TRUE(dbl->getType()->isDoubleTy());
  EXPECT_TRUE(dbl->isExactlyValue(-0.25));
  // The C call is given the context handle, not the module, so this checks that the constant
  // landed in the same LLVM context.
  EXPECT_EQ(&single->getContext(), &Ctx());

  // The bits arrive unchanged: a signalling NaN with its payload and a negative zero.
  for (uint32_t bits : {0x7F800001u, 0xFFA00005u, 0x80000000u}) {
    // The pattern is copied into the float byte by byte; converting the integer would produce its
    // numeric value instead.
    float value;
    std::memcpy(&value, &bits, sizeof value);
    auto *constant = llvm::cast<llvm::ConstantFP>(V(zelto_ConstantFloat32(context, value)));
    // Bits are compared instead of values, because a NaN is unequal to itself and -0.0 equals 0.0,
    // so a value comparison could show neither a changed payload nor a lost sign.
    EXPECT_EQ(constant->getValueAPF().bitcastToAPInt().getZExtValue(), bits) << std::hex << bits;
  }
  // All exponent bits are set, the top fraction bit is clear and the payload is 3, which makes a
  // signalling NaN. A step that quietened it would set that top fraction bit and change the
  // pattern.
  const uint64_t doubleBits = 0x7FF0000000000003u;
  double doubleValue;
  std::memcpy(&doubleValue, &doubleBits, sizeof doubleValue);
  auto *signalling = llvm::cast<llvm::ConstantFP>(V(zelto_ConstantFloat64(context, doubleValue)));
  EXPECT_EQ(signalling->getValueAPF().bitcastToAPInt().getZExtValue(), doubleBits);
}

TEST_F(Constants, UndefAndMetadataStrings) {
  EXPECT_TRUE(llvm::isa<llvm::UndefValue>(V(zelto_UndefValue(H(Int(32))))));
  EXPECT_EQ(V(zelto_UndefValue(H(Int(32))))->getType(), Int(32));
  // A null text is accepted and must give a metadata string without characters. The MDString
  // arrives wrapped in a MetadataAsValue, since metadata is not itself an LLVM value and the
  // interface returns a value handle.
  for (const char *text : {"zelto.text", static_cast<const char *>(nullptr)}) {
    auto *wrapped = llvm::cast<llvm::MetadataAsValue>(V(zelto_MetadataString(context, text)));
    auto *string = llvm::cast<llvm::MDString>(wrapped->getMetadata());
    EXPECT_EQ(string->getString(), text ? text : "");
  }
}

TEST_F(Constants, ZeroOfFloatingPointTypesIsPositiveZero) {
  llvm::Type *types[] = {llvm::Type::getHalfTy(Ctx()),    llvm::Type::getBFloatTy(Ctx()),
                         llvm::Type::getFloatTy(Ctx()),   llvm::Type::getDoubleTy(Ctx()),
                         llvm::Type::getX86_FP80Ty(Ctx()), llvm::Type::getFP128Ty(Ctx()),
                         llvm::Type::getPPC_FP128Ty(Ctx())};
  for (llvm::Type *type : types) {
    auto *zero = llvm::cast<llvm::ConstantFP>(V(zelto_ConstantZero(H(type))));
    EXPECT_EQ(zero->getType(), type);
    // isZero() accepts both signs of zero, so the sign needs the separate check that follows.
    EXPECT_TRUE(zero->isZero());
    EXPECT_FALSE(zero->isNegative());
  }
}

TEST_F(Constants, ZeroOfOtherValueTypes) {
  EXPECT_TRUE(CI(zelto_ConstantZero(H(Int(17))))->isZero());
  // Address space 3 instead of the default 0 shows that the null pointer keeps the pointer type it
  // was asked for.
  auto *pointer = llvm::PointerType::get(Ctx(), 3);
  auto *null = llvm::cast<llvm::ConstantPointerNull>(V(zelto_ConstantZero(H(pointer))));
  EXPECT_EQ(null->getType(), pointer);

  auto *floats = llvm::FixedVectorType::get(llvm::Type::getFloatTy(Ctx()), 4);
  auto *vector = llvm::cast<llvm::Constant>(V(zelto_ConstantZero(H(floats))));
  EXPECT_EQ(vector->getType(), floats);
  // Lanes are read through getAggregateElement, which works whichever way LLVM stores the zero
  // vector. Each lane is checked for its sign too, as for the scalar types.
  for (unsigned lane = 0; lane < 4; ++lane) {
    auto *element = llvm::cast<llvm::ConstantFP>(vector->getAggregateElement(lane));
    EXPECT_TRUE(element->isZero());
    EXPECT_FALSE(element->isNegative());
  }
  // A scalable vector has a multiple of two lanes that is unknown while compiling, so it is tested
  // as a whole and not lane by lane.
  auto *scalable = llvm::ScalableVectorType::get(llvm::Type::getInt64Ty(Ctx()), 2);
  auto *scalableZero = llvm::cast<llvm::Constant>(V(zelto_ConstantZero(H(scalable))));
  EXPECT_EQ(scalableZero->getType(), scalable);
  EXPECT_TRUE(scalableZero->isNullValue());

  auto *pair = llvm::StructType::get(Ctx(), {Int(32), Int(8)});
  auto *array = llvm::ArrayType::get(Int(16), 3);
  for (llvm::Type *type : {static_cast<llvm::Type *>(pair), static_cast<llvm::Type *>(array)}) {
    // dyn_cast yields null for a constant of another class, so the assertion fails cleanly before
    // `zero` is used.
    auto *zero = llvm::dyn_cast<llvm::ConstantAggregateZero>(V(zelto_ConstantZero(H(type))));
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(zero->getType(), type);
  }
}

// The first argument of zelto_BeginConstantAggregate picks the kind: 0 a vector, 1 an array, 2 a
// structure. The second is the element type for vectors and arrays but the complete type for a
// structure. Values are added in order and the End call turns them into the constant.
TEST_F(Constants, AggregatesOfEachKind) {
  auto *i32 = Int(32);
  // Asking twice for the same number yields the same constant, so `element(3)` can serve both as
  // input and as the expected pointer.
  auto element = [&](int64_t value) { return H(llvm::ConstantInt::get(i32, value)); };

  ZeltoConstantAggregateBuilder array = zelto_BeginConstantAggregate(1, H(i32));
  for (int64_t value : {1, 2, 3})
    zelto_AddConstantAggregateValue(array, element(value));
  auto *arrayValue = llvm::cast<llvm::Constant>(V(zelto_EndConstantAggregate(array)));
  // No length was given at the start: it follows from the number of values added, here three.
  EXPECT_EQ(arrayValue->getType(), llvm::ArrayType::get(i32, 3));
  EXPECT_EQ(arrayValue->getAggregateElement(2u), V(element(3)));

  // A named structure is a type of its own even when another has the same fields. Comparing with
  // `pair` therefore shows that the given type was used and not a literal { i32, float }.
  auto *pair = llvm::StructType::create(Ctx(), {i32, llvm::Type::getFloatTy(Ctx())}, "Pair");
  ZeltoConstantAggregateBuilder structure = zelto_BeginConstantAggregate(2, H(pair));
  zelto_AddConstantAggregateValue(structure, element(5));
  zelto_AddConstantAggregateValue(structure, zelto_ConstantFloat32(context, 2.0f));
  auto *structValue = llvm::cast<llvm::ConstantStruct>(V(zelto_EndConstantAggregate(structure)));
  EXPECT_EQ(structValue->getType(), pair);
  EXPECT_EQ(structValue->getOperand(0), V(element(5)));

  // Vector lanes of another type are bit-cast to the element type.
  ZeltoConstantAggregateBuilder vector = zelto_BeginConstantAggregate(0, H(i32));
  zelto_AddConstantAggregateValue(vector, element(7));
  // 1.0f has the bits 0x3F800000, and the lane must hold exactly those. A numeric conversion to
  // i32 would have given 1.
  zelto_AddConstantAggregateValue(vector, zelto_ConstantFloat32(context, 1.0f));
  auto *vectorValue = llvm::cast<llvm::Constant>(V(zelto_EndConstantAggregate(vector)));
  EXPECT_EQ(vectorValue->getType(), llvm::FixedVectorType::get(i32, 2));
  EXPECT_EQ(llvm::cast<llvm::ConstantInt>(vectorValue->getAggregateElement(1u))->getZExtValue(),
            0x3F800000u);

  // An unknown kind is not refused at the start. The builder still accepts a value, and the
  // failure shows as a null result at the end.
  ZeltoConstantAggregateBuilder unknown = zelto_BeginConstantAggregate(3, H(i32));
  zelto_AddConstantAggregateValue(unknown, element(1));
  EXPECT_EQ(zelto_EndConstantAggregate(unknown), nullptr);

  // Without values a vector gives null, because LLVM has no vector type of zero lanes, while the
  // empty array below is an ordinary constant of type [0 x i32].
  ZeltoConstantAggregateBuilder emptyVector = zelto_BeginConstantAggregate(0, H(i32));
  EXPECT_EQ(zelto_EndConstantAggregate(emptyVector), nullptr);

  ZeltoConstantAggregateBuilder emptyArray = zelto_BeginConstantAggregate(1, H(i32));
  EXPECT_EQ(V(zelto_EndConstantAggregate(emptyArray))->getType(), llvm::ArrayType::get(i32, 0));
}

using ConstantsDeathTest = Constants;

// The alias gives these tests a suite name ending in DeathTest, which GoogleTest runs ahead of the
// other suites, while they keep the fixture's helpers.
TEST_F(ConstantsDeathTest, ZeroOfATypeWithoutZeroIsFatal) {
  llvm::Type *types[] = {llvm::Type::getVoidTy(Ctx()), llvm::Type::getLabelTy(Ctx()),
                         llvm::Type::getMetadataTy(Ctx()), llvm::Type::getTokenTy(Ctx()),
                         llvm::FunctionType::get(Int(32), false)};
  // The fatal error ends only the child process of EXPECT_DEATH, so the loop goes on to the next
  // type in the parent.
  for (llvm::Type *type : types)
    EXPECT_DEATH(zelto_ConstantZero(H(type)),
                 "LLVM ERROR: Unsupported type for zelto_ConstantZero");
}

TEST_F(ConstantsDeathTest, StructAggregateNeedsAStructType) {
  // The type is refused as soon as the builder is begun, before a value is added. The expected
  // text is matched against the error output, so it has to follow the library's wording letter for
  // letter.
  EXPECT_DEATH(zelto_BeginConstantAggregate(2, H(Int(32))),
               "LLVM ERROR: Type parameter must to a structure type when creating a structure "
               "with zelto_BeginConstantAggregate");
}

} // namespace
