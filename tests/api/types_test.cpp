// Types: built-in codes, derived types, named structs with their alias metadata, size and
// alignment queries and inspection.
#include "support/test_support.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Metadata.h>

#include <vector>

using namespace zelto_test;

namespace {

// Reverses T: the handle is the LLVM pointer itself, so nothing is allocated or owned. Tests use
// it to pass the API types they build directly in LLVM, such as scalable vectors.
ZeltoType H(llvm::Type *type) { return reinterpret_cast<ZeltoType>(type); }

// Tests compare API results with types taken straight from LLVM. LLVM keeps one object per
// structural type in a context, so pointer equality is enough, provided that both sides use the
// module's own context, which Ctx returns.
class TypesTest : public ContextTest {
protected:
  llvm::LLVMContext &Ctx() { return M(module)->getContext(); }
  ZeltoType Builtin(uint32_t code) { return zelto_GetBuiltinType(context, code); }

  // The integer operands of a struct's "mzaa." node, one per tuple, with their bit widths.
  struct Entry {
    // The width is compared as well as the value, because it tells a struct's own entry (one bit)
    // from a member's entry (two bits): {1, 1} and {2, 1} hold the same value but are not equal.
    unsigned bits;
    uint64_t value;
    bool operator==(const Entry &other) const {
      return bits == other.bits && value == other.value;
    }
  };
  // Returns the entries in node order. A missing node gives an empty list, the same as a node
  // without operands, so a test that needs the node to be absent has to ask the module directly.
  std::vector<Entry> AliasEntries(llvm::StringRef nodeName) {
    std::vector<Entry> entries;
    llvm::NamedMDNode *node = M(module)->getNamedMetadata(nodeName);
    if (!node)
      return entries;
    for (llvm::MDNode *tuple : node->operands()) {
      // EXPECT rather than ASSERT, because the fatal form returns without a value and so does not
      // compile in a function that returns a vector.
      EXPECT_EQ(tuple->getNumOperands(), 1u);
      // extract insists on a constant integer operand and asserts on another kind. The value is
      // read zero-extended below, so a two-bit 3 comes back as 3 and not as -1.
      auto *constant = llvm::mdconst::extract<llvm::ConstantInt>(tuple->getOperand(0));
      entries.push_back({constant->getBitWidth(), constant->getZExtValue()});
    }
    return entries;
  }
};

TEST_F(TypesTest, BuiltinCodesGiveTheirIRTypes) {
  llvm::LLVMContext &c = Ctx();
  // The position in the array is the code. LLVM integers have no sign, so several codes share one
  // type: 2, 5 and 9 all give i8, and 4, 7 and 11 all give i32.
  llvm::Type *expected[] = {
      llvm::Type::getVoidTy(c),   llvm::Type::getInt1Ty(c),     llvm::Type::getInt8Ty(c),
      llvm::Type::getInt16Ty(c),  llvm::Type::getInt32Ty(c),    llvm::Type::getInt8Ty(c),
      llvm::Type::getInt16Ty(c),  llvm::Type::getInt32Ty(c),    llvm::Type::getInt64Ty(c),
      llvm::Type::getInt8Ty(c),   llvm::Type::getInt16Ty(c),    llvm::Type::getInt32Ty(c),
      llvm::Type::getInt64Ty(c),  llvm::Type::getFloatTy(c),    llvm::Type::getDoubleTy(c),
      llvm::Type::getMetadataTy(c), llvm::Type::getHalfTy(c),   llvm::PointerType::get(c, 0),
      llvm::Type::getInt128Ty(c)};
  // Pins the table to codes 0 to 18. The death test below starts at 19, the first code past the
  // end, so a new code means changing both.
  static_assert(std::size(expected) == 19);
  for (uint32_t code = 0; code < std::size(expected); ++code)
    EXPECT_EQ(T(Builtin(code)), expected[code]) << "code " << code;
}

TEST(TypesDeathTest, UnknownBuiltinCodeIsAFatalError) {
  // 19 is the first value past the table. 0xFFFFFFFF would be -1 if the code were compared as a
  // signed number, and would then slip under an upper bound check.
  for (uint32_t code : {19u, 0xFFFFFFFFu}) {
    // The statement runs in a child process that is expected to die, so it makes its own context
    // and needs no cleanup. The text is a pattern matched against what the child writes to stderr.
    EXPECT_DEATH(
        {
          ZeltoContext context = zelto_CreateContext();
          zelto_GetBuiltinType(context, code);
        },
        "LLVM ERROR: Unknown builtin type code passed to zelto_GetBuiltinType")
        << "code " << code;
  }
}

TEST_F(TypesTest, DerivedTypes) {
  ZeltoType i32 = Builtin(11), i8 = Builtin(9);
  llvm::Type *ptr = llvm::PointerType::get(Ctx(), 0);
  // Pointers are opaque in LLVM, so the pointee leaves no trace: a pointer to i32 and a pointer to
  // a struct without a body are the same type in address space 0.
  EXPECT_EQ(T(zelto_NewPointerType(i32)), ptr);
  EXPECT_EQ(T(zelto_NewPointerType(zelto_CreateStruct(module, "S", 0))), ptr);

  EXPECT_EQ(T(zelto_NewVectorType(i32, 4)), llvm::FixedVectorType::get(T(i32), 4));
  EXPECT_EQ(T(zelto_NewArrayType(i8, 10)), llvm::ArrayType::get(T(i8), 10));

  ZeltoType parameters[] = {i32, Builtin(17)};
  auto *function = llvm::cast<llvm::FunctionType>(T(zelto_NewFunctionType(Builtin(0), parameters, 2)));
  EXPECT_TRUE(function->getReturnType()->isVoidTy());
  EXPECT_FALSE(function->isVarArg());
  ASSERT_EQ(function->getNumParams(), 2u);
  EXPECT_EQ(function->getParamType(0), T(i32));
  EXPECT_EQ(function->getParamType(1), ptr);
  // A null parameter array is accepted when the count is zero.
  auto *empty = llvm::cast<llvm::FunctionType>(T(zelto_NewFunctionType(i32, nullptr, 0)));
  EXPECT_EQ(empty->getNumParams(), 0u);
}

TEST_F(TypesTest, PairIsAPackedLiteralStruct) {
  ZeltoType pair = zelto_CreatePairType(Builtin(11), Builtin(5));
  auto *type = llvm::cast<llvm::StructType>(T(pair));
  EXPECT_TRUE(type->isLiteral());
  EXPECT_TRUE(type->isPacked());
  ASSERT_EQ(type->getNumElements(), 2u);
  EXPECT_TRUE(type->getElementType(0)->isIntegerTy(32));
  EXPECT_TRUE(type->getElementType(1)->isIntegerTy(8));
  // Packed means no padding: 4 bytes for the i32 plus 1 for the i8 gives 5. With natural alignment
  // the size would be rounded up to 8.
  EXPECT_EQ(zelto_TypeAllocSize(module, pair), 5u);
}

TEST_F(TypesTest, StructsOfOneNameAreDistinctWithSeparateAliasNodes) {
  auto *first = llvm::cast<llvm::StructType>(T(zelto_CreateStruct(module, "Point", 1)));
  // LLVM struct names are unique within a context, so the second "Point" is renamed with a suffix
  // instead of sharing the first type.
  auto *second = llvm::cast<llvm::StructType>(T(zelto_CreateStruct(module, "Point", 0)));
  ASSERT_NE(first, second);
  // No body has been given yet, but the alias node checked below already exists: creating the
  // struct writes its first entry.
  EXPECT_TRUE(first->isOpaque());
  EXPECT_EQ(first->getName(), "Point");
  EXPECT_NE(second->getName(), "Point");
  EXPECT_EQ(AliasEntries("mzaa.Point"), (std::vector<Entry>{{1, 1}}));
  // The node name has to be built from the name LLVM finally gave. Looking up "mzaa.Point" would
  // find the first struct's node, whose value is 1 and not 0.
  EXPECT_EQ(AliasEntries(("mzaa." + second->getName()).str()), (std::vector<Entry>{{1, 0}}));
}

TEST_F(TypesTest, StructBodyAndMemberAliasValues) {
  ZeltoType point = zelto_CreateStruct(module, "Point", 1);
  // Begin, one Add per member, then End. The body is set only as a whole, while each Add also
  // appends a two-bit entry to the struct's alias node.
  ZeltoStructBodyBuilder builder = zelto_BeginStructBody(module, point, 1);
  zelto_AddStructMember(builder, Builtin(11), "x", 1);
  zelto_AddStructMember(builder, Builtin(13), "y", 0);
  zelto_AddStructMember(builder, Builtin(17), "next", 2);
  zelto_AddStructMember(builder, Builtin(8), "tag", 3);
  zelto_EndStructBody(builder, 0); // unpacked although Begin had a non-zero flag

  auto *type = llvm::cast<llvm::StructType>(T(point));
  EXPECT_FALSE(type->isOpaque());
  EXPECT_FALSE(type->isPacked());
  ASSERT_EQ(type->getNumElements(), 4u);
  EXPECT_TRUE(type->getElementType(0)->isIntegerTy(32));
  EXPECT_TRUE(type->getElementType(1)->isFloatTy());
  EXPECT_TRUE(type->getElementType(2)->isPointerTy());
  EXPECT_TRUE(type->getElementType(3)->isIntegerTy(64));
  // The first entry is the one-bit flag from zelto_CreateStruct. The members follow in the order
  // they were added, x 1, y 0, next 2 and tag 3, so entry i + 1 belongs to element i.
  EXPECT_EQ(AliasEntries("mzaa.Point"),
            (std::vector<Entry>{{1, 1}, {2, 1}, {2, 0}, {2, 2}, {2, 3}}));

  ZeltoType packed = zelto_CreateStruct(module, "Packed", 0);
  builder = zelto_BeginStructBody(module, packed, 0);
  zelto_AddStructMember(builder, Builtin(5), "a", 0);
  zelto_AddStructMember(builder, Builtin(12), "b", 0);
  // The mirror image of the first half: Begin gets zero and End gets one, and the struct is
  // packed. The value given to End decides.
  zelto_EndStructBody(builder, 1);
  EXPECT_TRUE(llvm::cast<llvm::StructType>(T(packed))->isPacked());
  // 1 byte for the i8 and 8 for the i64, with no padding between them.
  EXPECT_EQ(zelto_TypeAllocSize(module, packed), 9u);
}

TEST_F(TypesTest, UnnamedStructsGetNoSharedAliasNode) {
  ZeltoType first = zelto_CreateStruct(module, nullptr, 1);
  ZeltoType second = zelto_CreateStruct(module, "", 0);
  // Without a usable name the structs are still identified types, not literal ones. Literal
  // structs with equal bodies would be one and the same type.
  EXPECT_NE(first, second);
  for (ZeltoType type : {first, second}) {
    ZeltoStructBodyBuilder builder = zelto_BeginStructBody(module, type, 0);
    // Adding a member with an alias value has to work here too, even though there is no name from
    // which to form a node name.
    zelto_AddStructMember(builder, Builtin(11), "v", 2);
    zelto_EndStructBody(builder, 0);
    EXPECT_EQ(llvm::cast<llvm::StructType>(T(type))->getNumElements(), 1u);
  }
  // A node named by the bare prefix would collect the entries of both structs, and neither list
  // could then be matched to its members.
  EXPECT_EQ(M(module)->getNamedMetadata("mzaa."), nullptr);
}

TEST(TypesDeathTest, MemberAliasValueOutsideTwoBitsIsAFatalError) {
  // The values on either side of the range. Cut down to two bits, 4 would become 0 and -1 would
  // become 3, so the check has to come before the narrowing.
  for (int value : {4, -1}) {
    // The parentheses in the expected text are escaped because the text is a regular expression.
    EXPECT_DEATH(
        {
          ZeltoContext context = zelto_CreateContext();
          ZeltoModule module = zelto_BeginModule(context, "m");
          ZeltoType type = zelto_CreateStruct(module, "S", 0);
          ZeltoStructBodyBuilder builder = zelto_BeginStructBody(module, type, 0);
          zelto_AddStructMember(builder, zelto_GetBuiltinType(context, 11), "x", value);
        },
        "LLVM ERROR: Struct member alias value out of range \\(0 to 3\\) passed to "
        "zelto_AddStructMember")
        << "value " << value;
  }
}

// The two modules share a context, so the type itself can be used in both, but its alias node was
// written to "made". The builder works on "other", finds no node there and stops at the first
// member.
TEST(TypesDeathTest, MemberOfAStructWithoutAliasNodeIsAFatalError) {
  EXPECT_DEATH(
      {
        ZeltoContext context = zelto_CreateContext();
        ZeltoModule made = zelto_BeginModule(context, "made");
        ZeltoModule other = zelto_BeginModule(context, "other");
        ZeltoType type = zelto_CreateStruct(made, "S", 0);
        ZeltoStructBodyBuilder builder = zelto_BeginStructBody(other, type, 0);
        zelto_AddStructMember(builder, zelto_GetBuiltinType(context, 11), "x", 0);
      },
      "LLVM ERROR: zelto_AddStructMember needs a struct made by zelto_CreateStruct");
}

TEST_F(TypesTest, SizeAndAlignmentFollowTheDataLayout) {
  // A fixed layout makes the numbers independent of the host. Its entries are in bits and the API
  // answers in bytes: i64:64 gives 8 and i128:128 gives 16.
  M(module)->setDataLayout("e-m:e-i64:64-i128:128-f80:128-n8:16:32:64-S128");
  EXPECT_EQ(zelto_TypeAlignment(module, Builtin(12)), 8u);
  EXPECT_EQ(zelto_TypeAllocSize(module, Builtin(12)), 8u);
  EXPECT_EQ(zelto_TypeAlignment(module, Builtin(18)), 16u);
  // An i1 still takes a whole byte in memory.
  EXPECT_EQ(zelto_TypeAllocSize(module, Builtin(1)), 1u);
  ZeltoType array = zelto_NewArrayType(Builtin(10), 3);
  // An array is aligned like its element, here an i16 with 2 bytes, and its size is 3 * 2 = 6.
  EXPECT_EQ(zelto_TypeAlignment(module, array), 2u);
  EXPECT_EQ(zelto_TypeAllocSize(module, array), 6u);
  EXPECT_EQ(zelto_TypeAllocSize(module, zelto_NewVectorType(Builtin(13), 4)), 16u);

  // The same type now answers 4 instead of 8, so the layout must be read on each query and not
  // remembered from an earlier one.
  M(module)->setDataLayout("e-i64:32");
  EXPECT_EQ(zelto_TypeAlignment(module, Builtin(12)), 4u);
}

// A scalable vector's size is a multiple of a factor known only at run time, so no fixed byte
// count exists. The message comes from LLVM's own size conversion, not from the API.
TEST(TypesDeathTest, AllocSizeOfScalableTypeIsAFatalError) {
  EXPECT_DEATH(
      {
        ZeltoContext context = zelto_CreateContext();
        ZeltoModule module = zelto_BeginModule(context, "m");
        llvm::Type *scalable = llvm::ScalableVectorType::get(T(zelto_GetBuiltinType(context, 11)), 4);
        zelto_TypeAllocSize(module, H(scalable));
      },
      "LLVM ERROR: Cannot implicitly convert a scalable size to a fixed-width size");
}

TEST_F(TypesTest, Inspection) {
  llvm::LLVMContext &c = Ctx();
  EXPECT_TRUE(zelto_IsVectorType(zelto_NewVectorType(Builtin(11), 2)));
  // Scalable vectors count as vectors too, so the query must not look for fixed vectors alone.
  EXPECT_TRUE(zelto_IsVectorType(H(llvm::ScalableVectorType::get(llvm::Type::getInt8Ty(c), 16))));
  EXPECT_FALSE(zelto_IsVectorType(zelto_NewArrayType(Builtin(11), 2)));
  EXPECT_FALSE(zelto_IsVectorType(Builtin(14)));

  ZeltoType array = zelto_NewArrayType(Builtin(14), 7);
  // Handles can be compared directly because equal types are one object.
  EXPECT_EQ(zelto_GetArrayElementType(array), Builtin(14));
  EXPECT_EQ(zelto_GetArrayElementCount(array), 7u);

  llvm::Constant *value = llvm::ConstantFP::get(llvm::Type::getHalfTy(c), 1.5);
  EXPECT_EQ(zelto_GetTypeOfValue(reinterpret_cast<ZeltoValue>(value)), Builtin(16));
}

TEST_F(TypesTest, DumpPrintsTheTypeWithItsBody) {
  ZeltoType point = zelto_CreateStruct(module, "Point", 0);
  ZeltoStructBodyBuilder builder = zelto_BeginStructBody(module, point, 0);
  zelto_AddStructMember(builder, Builtin(11), "x", 0);
  zelto_EndStructBody(builder, 0);
  // The expected text is printed by LLVM with details on, which includes the struct body. Equality
  // is exact, so the dump may add nothing, not even a line end.
  std::string expected;
  llvm::raw_string_ostream out(expected);
  T(point)->print(out, false, /*NoDetails=*/false);
  testing::internal::CaptureStderr();
  zelto_DumpType(point);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
}

} // namespace
