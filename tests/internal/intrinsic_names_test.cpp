// Intrinsic names: type mangling, the code table, tagged declarations and the name reader.
#include "intrinsics/intrinsic_names.h"

#include "intrinsics/cpu_target.h"

#include <gtest/gtest.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>

#include <string>

using namespace zelto;

namespace {

// These tests check that intrinsic names can be built from an operation, a code and parameter
// types, and read back to the same operation and code. They also check the table that links codes
// to operations, result types and memory effects, and the lookup that finds or creates a
// declaration and may tag it. The fixture gives each test its own context and module, so functions
// made by one test cannot be found by another.
class IntrinsicNamesTest : public ::testing::Test {
protected:
  // Must stay the first member: the module and types below are built from it, and members are
  // destroyed in reverse order, so the module goes before its context.
  llvm::LLVMContext context;
  llvm::Module module{"test", context};
  llvm::Type *i8 = llvm::Type::getInt8Ty(context);
  llvm::Type *i32 = llvm::Type::getInt32Ty(context);
  llvm::Type *f32 = llvm::Type::getFloatTy(context);
  llvm::Type *v4f32 = llvm::FixedVectorType::get(f32, 4);

  // Counts the attachments of the target metadata kind on the function and checks that each is an
  // empty node. Several nodes of one kind can be attached, so a second tag would give 2 instead of
  // replacing the first.
  unsigned TagCount(const llvm::Function &function) {
    llvm::SmallVector<llvm::MDNode *, 2> tags;
    function.getMetadata(kTargetMetaName, tags);
    for (llvm::MDNode *tag : tags)
      EXPECT_EQ(tag->getNumOperands(), 0u);
    return tags.size();
  }
};

// Composite types wrap the names of their parts: three vectors of two i32 give a3 followed by
// v2i32, and a literal struct puts its fields between sl_ and a closing s. A named struct uses its
// name alone. Fixed and scalable vectors both give v4f32, so a mangled name does not identify a
// type uniquely.
TEST_F(IntrinsicNamesTest, MangleTypesByKind) {
  auto *named = llvm::StructType::create(context, {i32}, "Pair");
  const struct {
    llvm::Type *type;
    const char *mangled;
  } cases[] = {
      {llvm::PointerType::get(context, 0), "ptr0"},
      {llvm::PointerType::get(context, 3), "ptr3"},
      {v4f32, "v4f32"},
      {llvm::ScalableVectorType::get(f32, 4), "v4f32"},
      {llvm::ArrayType::get(llvm::FixedVectorType::get(i32, 2), 3), "a3v2i32"},
      {llvm::StructType::get(context, {i32, f32}), "sl_i32f32s"},
      {llvm::StructType::get(context, {}), "sl_s"},
      {named, "s_Pairs"},
      {llvm::FunctionType::get(i32, {i8}, true), "f_i32i8varargf"},
      {llvm::FunctionType::get(f32, {v4f32, llvm::PointerType::get(context, 0)}, false),
       "f_f32v4f32ptr0f"},
      {llvm::Type::getInt1Ty(context), "i1"},
      {i8, "i8"},
      {llvm::Type::getInt64Ty(context), "i64"},
      {llvm::Type::getHalfTy(context), "f16"},
      {llvm::Type::getBFloatTy(context), "bf16"},
      {f32, "f32"},
      {llvm::Type::getDoubleTy(context), "f64"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(MangleIntrinsicType(c.type), c.mangled);
}

// Only a non-empty result is required for these two types; the text itself is left open.
TEST_F(IntrinsicNamesTest, MangleTypeWithoutValueTypeDoesNotStop) {
  EXPECT_FALSE(MangleIntrinsicType(llvm::Type::getMetadataTy(context)).empty());
  EXPECT_FALSE(MangleIntrinsicType(llvm::Type::getLabelTy(context)).empty());
}

TEST_F(IntrinsicNamesTest, MakeNameAppendsCodeAndParameterTypes) {
  llvm::Type *pair[] = {v4f32, v4f32};
  EXPECT_EQ(MakeIntrinsicName("zelto.intrinsic.pow", kIntrinsicPow, pair, 2),
            "zelto.intrinsic.pow.29.v4f32.v4f32");
  EXPECT_EQ(MakeIntrinsicName("zelto.intrinsic.sqrt", kIntrinsicSqrt, &f32, 1),
            "zelto.intrinsic.sqrt.44.f32");
  // With a count of zero the parameter pointer may be null, and the name ends after the code.
  EXPECT_EQ(MakeIntrinsicName("zelto.intrinsic.x", 7, nullptr, 0), "zelto.intrinsic.x.7");
}

TEST_F(IntrinsicNamesTest, TableRowsMatchTheirCodes) {
  // Codes 0 and 70 lie just outside the table and must give null, not a neighbouring row.
  EXPECT_EQ(GetIntrinsicInfo(0), nullptr);
  EXPECT_EQ(GetIntrinsicInfo(70), nullptr);
  for (uint32_t code = 1; code <= kLastIntrinsicCode; ++code) {
    const IntrinsicInfo *info = GetIntrinsicInfo(code);
    // Ends the test on a missing row, since the checks below dereference the pointer.
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->code, code);
    // Looking the operation up again must return the same code, so no two rows can share an
    // operation name.
    EXPECT_EQ(GetIntrinsicCodeByOperation(info->operation), code);
    EXPECT_EQ(info->hasInterfaceFunction, code != 41 && code != 43) << code;
  }
  EXPECT_EQ(GetIntrinsicCodeByOperation("nosuch"), kIntrinsicNone);
  // The loop shows only that the table agrees with itself. These fixed pairs tie particular
  // numbers to operations, so renumbering the rows consistently would still fail.
  EXPECT_STREQ(GetIntrinsicInfo(55)->operation, "maxUnsigned");
  EXPECT_STREQ(GetIntrinsicInfo(63)->operation, "cminUnsigned");
  EXPECT_EQ(GetIntrinsicInfo(kIntrinsicSincos)->memory, IntrinsicMemory::WritesArgMemory);
  EXPECT_EQ(GetIntrinsicInfo(kIntrinsicCompress)->memory, IntrinsicMemory::Unset);
  EXPECT_EQ(GetIntrinsicInfo(kIntrinsicFma)->parameterCount, 3);
}

// The result may differ from the parameters: dot reduces two v4f32 to f32, any turns four i1 into
// i32, while pow keeps the vector type. Sincos returns void, which fits its table entry as a
// writer of argument memory.
TEST_F(IntrinsicNamesTest, ResultTypesFollowTheTable) {
  llvm::Type *vectors[] = {v4f32, v4f32};
  EXPECT_EQ(GetIntrinsicResultType(*GetIntrinsicInfo(kIntrinsicDot), vectors), f32);
  EXPECT_EQ(GetIntrinsicResultType(*GetIntrinsicInfo(kIntrinsicPow), vectors), v4f32);
  EXPECT_EQ(GetIntrinsicResultType(*GetIntrinsicInfo(kIntrinsicCsum), {f32}), f32);
  auto *mask = llvm::FixedVectorType::get(llvm::Type::getInt1Ty(context), 4);
  EXPECT_EQ(GetIntrinsicResultType(*GetIntrinsicInfo(kIntrinsicAny), {mask}), i32);
  EXPECT_TRUE(
      GetIntrinsicResultType(*GetIntrinsicInfo(kIntrinsicSincos), {f32})->isVoidTy());
}

// A name with another prefix gives code 0 and an empty operation. In the last case each character
// counts as its distance from '0': s, q, r and t are 67, 65, 66 and 68, which add up to 74228. A
// nonzero result therefore does not prove that the name held a code.
TEST_F(IntrinsicNamesTest, ParseNames) {
  const struct {
    const char *name;
    const char *operation;
    uint32_t code;
  } cases[] = {
      {"zelto.intrinsic.sqrt.44.f32", "sqrt", 44},
      {"zelto.intrinsic.pow.29", "pow", 29},
      {"zelto.intrinsic.pow.29.v4f32.v4f32", "pow", 29},
      {"zelto.intrinsic.", "", 0},
      {"zelto.intrinsic", "", 0},
      {"", "", 0},
      {"zelto.intrinsix.sqrt.44.f32", "", 0},
      {"llvm.sqrt.f32", "", 0},
      // No code: the operation's characters are read by the unchecked decimal rule.
      {"zelto.intrinsic.sqrt", "sqrt", ((67u * 10 + 65) * 10 + 66) * 10 + 68},
  };
  for (const auto &c : cases) {
    // Starts with other text so that the rejected names show that the reader clears the operation
    // and does not leave the caller's old value.
    llvm::StringRef operation = "stale";
    EXPECT_EQ(ParseIntrinsicName(c.name, operation), c.code) << c.name;
    EXPECT_EQ(operation, c.operation) << c.name;
  }
}

TEST_F(IntrinsicNamesTest, EveryTableNameReadsBack) {
  for (uint32_t code = 1; code <= kLastIntrinsicCode; ++code) {
    const IntrinsicInfo &info = *GetIntrinsicInfo(code);
    // Three entries cover the table's parameter counts; a row with more parameters would read past
    // the end of this array.
    llvm::Type *parameters[] = {v4f32, v4f32, v4f32};
    const std::string name =
        MakeIntrinsicName(std::string(kIntrinsicPrefix) + info.operation, code, parameters,
                          info.parameterCount);
    // The function type is the same for every row and unrelated to its parameters, because the
    // reader works from the name. The code in each name keeps the names distinct, so LLVM does not
    // alter them when they meet in one module.
    auto *function = llvm::Function::Create(
        llvm::FunctionType::get(v4f32, {}, false), llvm::GlobalValue::ExternalLinkage, name,
        module);
    llvm::StringRef operation;
    EXPECT_EQ(ParseIntrinsicFunctionName(*function, operation), code) << name;
    EXPECT_EQ(operation, info.operation) << name;
  }
}

TEST_F(IntrinsicNamesTest, TaggedDeclarationIsMadeOnceAndTaggedOnce) {
  auto *type = llvm::FunctionType::get(f32, {f32}, false);
  const char *name = "zelto.intrinsic.sqrt.44.f32";
  llvm::Function *first = GetOrInsertTaggedFunction(module, name, type, true);
  llvm::Function *second = GetOrInsertTaggedFunction(module, name, type, true);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_TRUE(first->isDeclaration());
  EXPECT_EQ(first->getFunctionType(), type);
  EXPECT_EQ(TagCount(*first), 1u);
  // The module's size is its number of functions, so the second request added none.
  EXPECT_EQ(module.size(), 1u);
}

TEST_F(IntrinsicNamesTest, TaggedLookupKeepsAnExistingFunctionAsItIs) {
  auto *existingType = llvm::FunctionType::get(i32, {i32}, false);
  auto *existing = llvm::Function::Create(existingType, llvm::GlobalValue::InternalLinkage,
                                          "zelto.x86_sse_stmxcsr", module);
  llvm::Function *found = GetOrInsertTaggedFunction(
      module, "zelto.x86_sse_stmxcsr", llvm::FunctionType::get(i32, {}, false), true);
  // The name alone decides the match. The caller gets the existing function although it asked for
  // one without parameters, so the returned type may differ from the requested one.
  EXPECT_EQ(found, existing);
  EXPECT_EQ(found->getFunctionType(), existingType);
  EXPECT_EQ(TagCount(*found), 0u);
}

TEST_F(IntrinsicNamesTest, UntaggedDeclarationCarriesNoTag) {
  auto *type = llvm::FunctionType::get(llvm::Type::getVoidTy(context),
                                       {llvm::Type::getMetadataTy(context)}, false);
  llvm::Function *first = GetOrInsertTaggedFunction(module, "morva.zelto.memcmp", type, false);
  EXPECT_EQ(GetOrInsertTaggedFunction(module, "morva.zelto.memcmp", type, false), first);
  EXPECT_EQ(first->getFunctionType(), type);
  EXPECT_EQ(TagCount(*first), 0u);
  // A tagged request for a name that already exists adds nothing either.
  EXPECT_EQ(GetOrInsertTaggedFunction(module, "morva.zelto.memcmp", type, true), first);
  // The tag is added only when the declaration is created, so the first request for a name settles
  // whether it has one.
  EXPECT_EQ(TagCount(*first), 0u);
}

using IntrinsicNamesDeathTest = IntrinsicNamesTest;

// Functions and variables share one symbol table in a module, so the variable blocks the name. The
// lookup has no function to return and ends the process, which the death test observes in a child
// process.
TEST_F(IntrinsicNamesDeathTest, NameOfAGlobalVariableIsRefused) {
  // The constructor inserts the variable into the module, which then owns and frees it.
  new llvm::GlobalVariable(module, i32, false, llvm::GlobalValue::ExternalLinkage, nullptr,
                           "zelto.intrinsic.sqrt.44.f32");
  auto *type = llvm::FunctionType::get(f32, {f32}, false);
  EXPECT_DEATH(GetOrInsertTaggedFunction(module, "zelto.intrinsic.sqrt.44.f32", type, true),
               "LLVM ERROR: Function name is taken by a global that is not a function: "
               "zelto.intrinsic.sqrt.44.f32");
}

} // namespace
