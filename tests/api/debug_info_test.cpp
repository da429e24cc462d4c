// The debug-information builder: debug modules and their compile units, files, built-in and
// derived debug types, structs and the type map.
#include "support/test_support.h"

#include <llvm/BinaryFormat/Dwarf.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DebugInfoMetadata.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Metadata.h>

#include <cstdint>
#include <string>

using namespace zelto_test;

namespace {

// A debug handle is the LLVM metadata pointer under another type, so a cast is enough. DAs lets
// null through, and a node of the wrong kind trips LLVM's cast assertion where assertions are
// built in.
llvm::Metadata *D(ZeltoDebugMetadata node) { return reinterpret_cast<llvm::Metadata *>(node); }
template <typename T> T *DAs(ZeltoDebugMetadata node) { return llvm::cast_or_null<T>(D(node)); }

// The value of an integer module flag, or -1 when the module has none of that name.
int64_t FlagValue(ZeltoModule module, const char *name) {
  // getModuleFlag gives null for an unknown name, and extract_or_null passes that on. The flags
  // read here hold 1 or 3, so -1 cannot be mistaken for a real value.
  auto *value = llvm::mdconst::extract_or_null<llvm::ConstantInt>(M(module)->getModuleFlag(name));
  return value ? value->getSExtValue() : -1;
}

// Walks the whole list of flags instead of looking one up by name, because a lookup stops at the
// first match and would hide a duplicate.
int FlagCount(ZeltoModule module, llvm::StringRef name) {
  llvm::SmallVector<llvm::Module::ModuleFlagEntry, 4> flags;
  M(module)->getModuleFlagsMetadata(flags);
  int count = 0;
  for (const auto &flag : flags)
    count += flag.Key->getString() == name;
  return count;
}

// Gives null both when there is no unit and when there are several, so callers that assert on the
// result also check that there is exactly one.
llvm::DICompileUnit *OnlyCompileUnit(ZeltoModule module) {
  llvm::NamedMDNode *units = M(module)->getNamedMetadata("llvm.dbg.cu");
  if (!units || units->getNumOperands() != 1)
    return nullptr;
  return llvm::cast<llvm::DICompileUnit>(units->getOperand(0));
}

class DebugInfoTest : public ContextTest {
protected:
  void TearDown() override {
    if (debug)
      zelto_DestroyDebugModule(debug);
    ContextTest::TearDown();
  }
  // Must come before Builtin or any other call that takes debug. TearDown destroys the module held
  // there, so a test that makes a second one has to destroy it itself.
  void Create(uint32_t flags, const char *version = "1.2") {
    debug = zelto_CreateDebugModule(module, flags, "main.cs", "/src", version);
  }
  ZeltoDebugMetadata Builtin(uint32_t code) { return zelto_GetDebugBuiltinType(debug, code); }
  ZeltoType Ty(uint32_t code) { return zelto_GetBuiltinType(context, code); }

  ZeltoDebugModule debug = nullptr;
};

// ---- Debug modules ----

struct CreationCase {
  // Passed straight to zelto_CreateDebugModule. As the table below shows, 1 or 2 turns debug
  // information on, 2 selects DWARF even when 1 is set too, 4 marks the unit as optimised and 8
  // reduces the output to line tables.
  uint32_t flags;
  // True when the module must have a "CodeView" flag of 1; false means that the flag must be
  // missing, not that it is 0.
  bool codeView;
  // Whether llvm.ident must exist, which the table expects just where debug information is on.
  bool ident;
  llvm::DICompileUnit::DebugEmissionKind kind;
  bool optimized;
};

class DebugModuleFlagsTest : public DebugInfoTest,
                             public ::testing::WithParamInterface<CreationCase> {};

TEST_P(DebugModuleFlagsTest, FlagsChooseFormatEmissionKindAndOptimisation) {
  const CreationCase &expected = GetParam();
  Create(expected.flags);
  // Finalized before the checks, as the module is also put through the verifier at the end.
  zelto_FinalizeDebugModule(debug, 1);

  // Expected for all the flags, even 0. LLVM discards debug metadata when it loads a module whose
  // version flag is missing or does not match.
  EXPECT_EQ(FlagValue(module, "Debug Info Version"), 3);
  EXPECT_EQ(FlagValue(module, "CodeView"), expected.codeView ? 1 : -1);
  llvm::NamedMDNode *ident = M(module)->getNamedMetadata("llvm.ident");
  EXPECT_EQ(ident != nullptr, expected.ident);
  llvm::DICompileUnit *unit = OnlyCompileUnit(module);
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit->getEmissionKind(), expected.kind);
  EXPECT_EQ(unit->isOptimized(), expected.optimized);
  EXPECT_MODULE_VALID(module);
}

// Flags 3 expects the same as 2, so DWARF wins when both formats are asked for. Flags 4 stays at
// NoDebug yet still counts as optimised, and 10 is 8 + 2: line tables for DWARF.
INSTANTIATE_TEST_SUITE_P(
    Flags, DebugModuleFlagsTest,
    ::testing::Values(CreationCase{0, false, false, llvm::DICompileUnit::NoDebug, false},
                      CreationCase{4, false, false, llvm::DICompileUnit::NoDebug, true},
                      CreationCase{1, true, true, llvm::DICompileUnit::FullDebug, false},
                      CreationCase{2, false, true, llvm::DICompileUnit::FullDebug, false},
                      CreationCase{3, false, true, llvm::DICompileUnit::FullDebug, false},
                      CreationCase{5, true, true, llvm::DICompileUnit::FullDebug, true},
                      CreationCase{9, true, true, llvm::DICompileUnit::LineTablesOnly, false},
                      CreationCase{10, false, true, llvm::DICompileUnit::LineTablesOnly, false}),
    [](const ::testing::TestParamInfo<CreationCase> &info) {
      return "Flags" + std::to_string(info.param.flags);
    });

TEST_F(DebugInfoTest, CompileUnitCarriesProducerLanguageAndFile) {
  Create(1, "1.2");
  llvm::DICompileUnit *unit = OnlyCompileUnit(module);
  ASSERT_NE(unit, nullptr);
  // The bracketed part is the version given to Create; the rest does not depend on the arguments.
  const std::string producer = "Zelto 0.0.108.0 (Frontend Version : 1.2)";
  EXPECT_EQ(unit->getProducer(), producer);
  EXPECT_EQ(unit->getSourceLanguage().getName(), llvm::dwarf::DW_LANG_C);
  EXPECT_EQ(unit->getFilename(), "main.cs");
  EXPECT_EQ(unit->getDirectory(), "/src");
  // zelto_CreateDebugModule takes no checksum, so the unit's own file has none, unlike files made
  // with zelto_CreateDebugFile.
  EXPECT_EQ(unit->getFile()->getChecksum(), std::nullopt);
  EXPECT_EQ(unit->getRuntimeVersion(), 0u);
  EXPECT_TRUE(unit->getSplitDebugInlining());

  llvm::NamedMDNode *ident = M(module)->getNamedMetadata("llvm.ident");
  ASSERT_NE(ident, nullptr);
  ASSERT_EQ(ident->getNumOperands(), 1u);
  // llvm.ident is a list of nodes that each wrap a string, hence the two steps: the first operand
  // of the list, then the first operand of that node.
  auto *text = llvm::cast<llvm::MDString>(ident->getOperand(0)->getOperand(0));
  EXPECT_EQ(text->getString(), producer);
}

// Module flags belong to the module and not to the debug module, and LLVM's verifier rejects a
// repeated flag name, so the second creation must find the flags already there. Compile units do
// add up, one for each debug module.
TEST_F(DebugInfoTest, SecondDebugModuleAddsNoFlagTwice) {
  Create(1);
  ZeltoDebugModule second = zelto_CreateDebugModule(module, 1, "other.cs", "/src", "1.2");
  EXPECT_EQ(FlagCount(module, "Debug Info Version"), 1);
  EXPECT_EQ(FlagCount(module, "CodeView"), 1);
  EXPECT_EQ(M(module)->getNamedMetadata("llvm.dbg.cu")->getNumOperands(), 2u);
  zelto_DestroyDebugModule(second);
  zelto_DestroyDebugModule(nullptr); // ignored
}

struct ChecksumCase {
  const char *text;
  int32_t kind;
  // Empty when the file must carry no checksum at all.
  std::optional<llvm::DIFile::ChecksumKind> expected;
};

// Kind 1 gives SHA-1, with 40 hex digits, and kind 2 gives SHA-256, with 64. Kind 7 is expected to
// act like 2. No checksum is attached for kind 0, even with a text, nor for a null text, even with
// kind 1.
TEST_F(DebugInfoTest, FileChecksumFollowsKindAndText) {
  Create(1);
  const ChecksumCase cases[] = {
      {"da39a3ee5e6b4b0d3255bfef95601890afd80709", 1, llvm::DIFile::CSK_SHA1},
      {"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", 2,
       llvm::DIFile::CSK_SHA256},
      {"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", 7,
       llvm::DIFile::CSK_SHA256},
      {"da39a3ee5e6b4b0d3255bfef95601890afd80709", 0, std::nullopt},
      {nullptr, 1, std::nullopt},
  };
  for (const ChecksumCase &c : cases) {
    SCOPED_TRACE(c.kind);
    auto *file = DAs<llvm::DIFile>(zelto_CreateDebugFile(debug, "a.cs", "/dir", c.text, c.kind));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->getFilename(), "a.cs");
    EXPECT_EQ(file->getDirectory(), "/dir");
    EXPECT_EQ(file->getSource(), std::nullopt);
    auto checksum = file->getChecksum();
    // Has to be an assertion that stops the test: the block below reads *c.expected and c.text,
    // which are only valid when both sides agree that there is a checksum.
    ASSERT_EQ(checksum.has_value(), c.expected.has_value());
    if (checksum) {
      EXPECT_EQ(checksum->Kind, *c.expected);
      EXPECT_EQ(checksum->Value, c.text);
    }
  }
}

// The block is a DILexicalBlockFile, which records a scope, a file and a discriminator but no line
// or column. It needs a subprogram as its scope, so the test first builds a minimal function with
// no result type and no owner.
TEST_F(DebugInfoTest, LexicalBlockIsAFileOfItsScope) {
  Create(1);
  ZeltoDebugMetadata file = zelto_CreateDebugFile(debug, "b.cs", "/dir", nullptr, 0);
  ZeltoDebugFunctionBuilder fn = zelto_BeginDebugFunction(debug, "f", "f", nullptr, nullptr, -1);
  ZeltoDebugMetadata subprogram = zelto_EndDebugFunction(fn, file, 3);
  auto *block =
      DAs<llvm::DILexicalBlockFile>(zelto_CreateDebugLexicalBlock(debug, subprogram, file));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->getScope(), D(subprogram));
  EXPECT_EQ(block->getFile(), D(file));
  EXPECT_EQ(block->getDiscriminator(), 0u);
}

// ---- Built-in and derived types ----

struct BuiltinCase {
  uint32_t code;
  const char *name;
  // The size the debugger is told. The four bool codes share one name and differ only here, with
  // 1, 8, 16 and 32 bits.
  uint64_t bits;
  unsigned encoding;
};

// Codes 15, 17 and 19 are left out of the table because they do not give a basic type: 17 is a
// pointer, and 15 and 19 end in a fatal error. The tests that follow cover them.
TEST_F(DebugInfoTest, BuiltinTypesByCode) {
  Create(1);
  using namespace llvm::dwarf;
  const BuiltinCase cases[] = {
      {1, "bool", 1, DW_ATE_boolean},      {2, "bool", 8, DW_ATE_boolean},
      {3, "bool", 16, DW_ATE_boolean},     {4, "bool", 32, DW_ATE_boolean},
      {5, "byte", 8, DW_ATE_unsigned},     {6, "ushort", 16, DW_ATE_unsigned},
      {7, "uint", 32, DW_ATE_unsigned},    {8, "ulong", 64, DW_ATE_unsigned},
      {9, "sbyte", 8, DW_ATE_signed},      {10, "short", 16, DW_ATE_signed},
      {11, "int", 32, DW_ATE_signed},      {12, "long", 64, DW_ATE_signed},
      {13, "float", 32, DW_ATE_float},     {14, "double", 64, DW_ATE_float},
      {16, "half", 16, DW_ATE_float},      {18, "UInt128", 128, DW_ATE_unsigned},
  };
  for (const BuiltinCase &c : cases) {
    SCOPED_TRACE(c.code);
    auto *type = DAs<llvm::DIBasicType>(Builtin(c.code));
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->getName(), c.name);
    EXPECT_EQ(type->getSizeInBits(), c.bits);
    EXPECT_EQ(type->getEncoding(), c.encoding);
  }
  // Code 0 is void, which LLVM debug information expresses as a null type, so null is a valid
  // answer here and not a failure.
  EXPECT_EQ(Builtin(0), nullptr);
}

TEST_F(DebugInfoTest, BuiltinPointerIsAnUnnamedPointerToByteOfThePointerWidth) {
  // Set before the debug module is created, so the 32-bit width is in place whichever call reads
  // it. Without a layout the pointer test below gets LLVM's default of 64 bits.
  M(module)->setDataLayout("e-p:32:32");
  Create(1);
  auto *pointer = DAs<llvm::DIDerivedType>(Builtin(17));
  ASSERT_NE(pointer, nullptr);
  EXPECT_EQ(pointer->getTag(), llvm::dwarf::DW_TAG_pointer_type);
  EXPECT_EQ(pointer->getName(), "");
  EXPECT_EQ(pointer->getSizeInBits(), 32u);
  auto *byte = llvm::cast<llvm::DIBasicType>(pointer->getBaseType());
  EXPECT_EQ(byte->getName(), "byte");
  EXPECT_EQ(byte->getSizeInBits(), 8u);
  EXPECT_EQ(byte->getEncoding(), unsigned(llvm::dwarf::DW_ATE_unsigned));
}

// The fatal error ends the process, so each case runs in a child process and builds its own
// context, module and debug module instead of using the fixture. Code 15 is known but has no debug
// type, while 19 is unknown, and the two get different messages. The largest code must be printed
// as unsigned, 4294967295 and not -1.
TEST(DebugInfoDeathTest, BuiltinCodeWithoutDebugTypeIsAFatalError) {
  const std::pair<uint32_t, const char *> cases[] = {
      {15, "LLVM ERROR: Builtin type code without a debug type passed to "
           "zelto_GetDebugBuiltinType: 15"},
      {19, "LLVM ERROR: Unknown builtin type code passed to zelto_GetDebugBuiltinType: 19"},
      {0xFFFFFFFFu, "LLVM ERROR: Unknown builtin type code passed to "
                    "zelto_GetDebugBuiltinType: 4294967295"},
  };
  for (const auto &[code, message] : cases) {
    EXPECT_DEATH(
        {
          ZeltoContext context = zelto_CreateContext();
          ZeltoModule module = zelto_BeginModule(context, "m");
          ZeltoDebugModule debug = zelto_CreateDebugModule(module, 1, "a.cs", "/", "1");
          zelto_GetDebugBuiltinType(debug, code);
        },
        message);
  }
}

// Vector and array are built alike, as array types with a single range, so one loop checks both.
// With 32-bit floats the sizes are 32 * 4 = 128 and 32 * 10 = 320 bits. Only the vector flag tells
// them apart.
TEST_F(DebugInfoTest, PointerVectorAndArrayTypes) {
  Create(1);
  ZeltoDebugMetadata element = Builtin(13);

  auto *pointer = DAs<llvm::DIDerivedType>(zelto_NewDebugPointerType(debug, element));
  EXPECT_EQ(pointer->getTag(), llvm::dwarf::DW_TAG_pointer_type);
  EXPECT_EQ(pointer->getBaseType(), D(element));
  EXPECT_EQ(pointer->getSizeInBits(), 64u);
  EXPECT_EQ(pointer->getAlignInBits(), 0u);
  EXPECT_EQ(pointer->getName(), "");

  auto *vector = DAs<llvm::DICompositeType>(zelto_NewDebugVectorType(debug, element, 4));
  auto *array = DAs<llvm::DICompositeType>(zelto_NewDebugArrayType(debug, element, 10));
  for (auto [type, count] : {std::pair{vector, 4}, std::pair{array, 10}}) {
    EXPECT_EQ(type->getTag(), llvm::dwarf::DW_TAG_array_type);
    EXPECT_EQ(type->getBaseType(), D(element));
    EXPECT_EQ(type->getSizeInBits(), uint64_t(32 * count));
    EXPECT_EQ(type->getAlignInBits(), 0u);
    ASSERT_EQ(type->getElements().size(), 1u);
    auto *range = llvm::cast<llvm::DISubrange>(type->getElements()[0]);
    // The count of a DISubrange can be a constant or another metadata node, so the constant has to
    // be picked out before its value is read.
    EXPECT_EQ(llvm::cast<llvm::ConstantInt *>(range->getCount())->getSExtValue(), count);
  }
  EXPECT_TRUE(vector->isVector());
  EXPECT_FALSE(array->isVector());
}

// The name is put together from the names of the two types. The second member starts where the
// first ends, at bit 32, and the total is 32 + 32 = 64 bits. The members are named after their
// types too.
TEST_F(DebugInfoTest, PairTypeLaysTheTwoTypesOneAfterTheOther) {
  Create(1);
  ZeltoDebugMetadata first = Builtin(11);
  ZeltoDebugMetadata second = Builtin(13);
  auto *pair = DAs<llvm::DICompositeType>(zelto_CreateDebugPairType(debug, first, second));
  ASSERT_NE(pair, nullptr);
  llvm::DICompileUnit *unit = OnlyCompileUnit(module);
  EXPECT_EQ(pair->getTag(), llvm::dwarf::DW_TAG_structure_type);
  EXPECT_EQ(pair->getName(), "zelto::pair_int_float");
  EXPECT_EQ(pair->getSizeInBits(), 64u);
  EXPECT_EQ(pair->getAlignInBits(), 1u);
  EXPECT_EQ(pair->getFlags(), llvm::DINode::FlagPublic);
  EXPECT_EQ(pair->getScope(), nullptr); // LLVM stores a compile-unit scope as none
  EXPECT_EQ(pair->getFile(), unit->getFile());
  ASSERT_EQ(pair->getElements().size(), 2u);
  const std::pair<const char *, uint64_t> members[] = {{"int", 0}, {"float", 32}};
  for (unsigned i = 0; i < 2; ++i) {
    auto *member = llvm::cast<llvm::DIDerivedType>(pair->getElements()[i]);
    EXPECT_EQ(member->getTag(), llvm::dwarf::DW_TAG_member);
    EXPECT_EQ(member->getName(), members[i].first);
    EXPECT_EQ(member->getOffsetInBits(), members[i].second);
    EXPECT_EQ(member->getSizeInBits(), 32u);
    EXPECT_EQ(member->getAlignInBits(), 1u);
    EXPECT_EQ(member->getBaseType(), D(i == 0 ? first : second));
  }
}

// ---- Structs ----

class DebugStructTest : public DebugInfoTest {
protected:
  // The IR struct {i8, i32, double}.
  ZeltoType IrStruct() {
    // By LLVM's default layout the i8 sits at byte 0, the i32 at byte 4 after three bytes of
    // padding and the double at byte 8, which makes 16 bytes. The body test relies on these
    // numbers.
    ZeltoType type = zelto_CreateStruct(module, "S", 0);
    ZeltoStructBodyBuilder body = zelto_BeginStructBody(module, type, 0);
    for (uint32_t code : {5u, 11u, 14u})
      zelto_AddStructMember(body, Ty(code), "", 0);
    zelto_EndStructBody(body, 0);
    return type;
  }
};

// Comparing input and result shows the cleaning: "." and "/" both turn into "::", the
// "<>c__DisplayClass_" prefix goes and so does the "`1" suffix, which leaves Ns::Outer::0. A null
// name gives an empty one.
TEST_F(DebugStructTest, ForwardDeclarationIsATemporaryWithTheCleanedName) {
  Create(1);
  auto *declaration = DAs<llvm::DICompositeType>(
      zelto_CreateDebugStruct(debug, "Ns.Outer/<>c__DisplayClass_0`1"));
  ASSERT_NE(declaration, nullptr);
  llvm::DICompileUnit *unit = OnlyCompileUnit(module);
  EXPECT_TRUE(declaration->isTemporary());
  EXPECT_EQ(declaration->getTag(), llvm::dwarf::DW_TAG_structure_type);
  EXPECT_EQ(declaration->getName(), "Ns::Outer::0");
  EXPECT_EQ(declaration->getScope(), nullptr); // the compile unit, stored as none
  EXPECT_EQ(declaration->getFile(), unit->getFile());
  EXPECT_EQ(declaration->getFlags(), llvm::DINode::FlagFwdDecl);
  EXPECT_EQ(declaration->getSizeInBits(), 0u);
  EXPECT_EQ(declaration->getIdentifier(), "");

  auto *unnamed = DAs<llvm::DICompositeType>(zelto_CreateDebugStruct(debug, nullptr));
  EXPECT_EQ(unnamed->getName(), "");
  // Both declarations still lack a body, and finalizing is the step that gets rid of such
  // temporaries.
  zelto_FinalizeDebugModule(debug, 1);
}

TEST_F(DebugStructTest, BodyTakesTheIrLayoutAndReplacesTheDeclaration) {
  Create(1);
  ZeltoType irStruct = IrStruct();
  ZeltoDebugMetadata declaration = zelto_CreateDebugStruct(debug, "App.Point");
  // A user of the declaration made before the body: it must end up pointing at the body.
  auto *pointer = DAs<llvm::DIDerivedType>(zelto_NewDebugPointerType(debug, declaration));

  ZeltoDebugStructBodyBuilder body = zelto_BeginDebugStructBody(debug, irStruct, declaration, 7);
  const std::pair<uint32_t, const char *> members[] = {{5, "tag"}, {11, "x"}, {14, "y"}};
  for (const auto &[code, name] : members)
    zelto_AddDebugStructMember(body, Builtin(code), name);
  // The declaration is used up by this call, so the checks go on with the returned node and do not
  // touch the old handle again.
  auto *structure = DAs<llvm::DICompositeType>(zelto_EndDebugStructBody(body));
  ASSERT_NE(structure, nullptr);

  EXPECT_FALSE(structure->isTemporary());
  EXPECT_EQ(pointer->getBaseType(), structure);
  EXPECT_EQ(structure->getName(), "App::Point");
  EXPECT_EQ(structure->getSizeInBits(), 128u);
  EXPECT_EQ(structure->getAlignInBits(), 64u);
  EXPECT_EQ(structure->getFlags(), llvm::DINode::FlagPublic);
  EXPECT_EQ(structure->getBaseType(), nullptr);
  EXPECT_EQ(structure->getScope(), nullptr); // the compile unit, stored as none
  ASSERT_EQ(structure->getElements().size(), 3u);
  // In bits, taken from the IR struct: the tag takes 8 bits, but x starts at 32 because of the
  // padding. Adding up the sizes alone would put x at 8 and y at 40.
  const uint64_t offsets[] = {0, 32, 64};
  const uint64_t sizes[] = {8, 32, 64};
  for (unsigned i = 0; i < 3; ++i) {
    auto *member = llvm::cast<llvm::DIDerivedType>(structure->getElements()[i]);
    EXPECT_EQ(member->getName(), members[i].second);
    EXPECT_EQ(member->getOffsetInBits(), offsets[i]);
    EXPECT_EQ(member->getSizeInBits(), sizes[i]);
    EXPECT_EQ(member->getAlignInBits(), 8u);
    // Asking for the builtin again gives the same node, since LLVM keeps one copy of equal basic
    // types, so comparing pointers is enough.
    EXPECT_EQ(member->getBaseType(), D(Builtin(members[i].first)));
  }
  zelto_FinalizeDebugModule(debug, 1);
  EXPECT_MODULE_VALID(module);
}

// A null builder must be harmless at both steps: adding does nothing and ending returns null.
TEST_F(DebugStructTest, NullBuildersAreIgnored) {
  Create(1);
  zelto_AddDebugStructMember(nullptr, Builtin(11), "x");
  EXPECT_EQ(zelto_EndDebugStructBody(nullptr), nullptr);
}

// The dangling reference must become null instead of keeping a temporary alive, because the
// verifier does not accept temporary nodes in a module. The declaration handle must not be used
// after finalizing.
TEST_F(DebugStructTest, FinalizingDeletesDeclarationsWhoseBodyNeverCame) {
  Create(1);
  ZeltoDebugMetadata declaration = zelto_CreateDebugStruct(debug, "Never");
  // The type map holds a pointer to the declaration; read the pointer back through it, as
  // the uniqued pointer node may be replaced when its operand changes.
  zelto_BindTypeAndDebugType(module, Ty(12), zelto_NewDebugPointerType(debug, declaration));
  zelto_FinalizeDebugModule(debug, 1);
  llvm::MDNode *entry = M(module)->getNamedMetadata("zelto.typemap")->getOperand(0);
  auto *pointer = llvm::cast<llvm::DIDerivedType>(entry->getOperand(1));
  EXPECT_EQ(pointer->getRawBaseType(), nullptr);
  EXPECT_TRUE(pointer->isResolved());
  EXPECT_MODULE_VALID(module);
}

// The IR struct has one element and the debug body gets two members. The error names
// zelto_EndDebugStructBody, so the counts are compared when the body ends and not as members are
// added.
TEST(DebugStructDeathTest, MoreMembersThanStructElementsIsAFatalError) {
  EXPECT_DEATH(
      {
        ZeltoContext context = zelto_CreateContext();
        ZeltoModule module = zelto_BeginModule(context, "m");
        ZeltoDebugModule debug = zelto_CreateDebugModule(module, 1, "a.cs", "/", "1");
        ZeltoType irStruct = zelto_CreateStruct(module, "One", 0);
        ZeltoStructBodyBuilder body = zelto_BeginStructBody(module, irStruct, 0);
        zelto_AddStructMember(body, zelto_GetBuiltinType(context, 11), "", 0);
        zelto_EndStructBody(body, 0);
        ZeltoDebugStructBodyBuilder debugBody = zelto_BeginDebugStructBody(
            debug, irStruct, zelto_CreateDebugStruct(debug, "One"), 0);
        for (int i = 0; i < 2; ++i)
          zelto_AddDebugStructMember(debugBody, zelto_GetDebugBuiltinType(debug, 11), "m");
        zelto_EndDebugStructBody(debugBody);
      },
      "LLVM ERROR: More debug struct members than struct elements passed to "
      "zelto_EndDebugStructBody: 2 members, 1 elements");
}

// ---- Type map ----

TEST_F(DebugInfoTest, TypeMapPairsZeroConstantsWithDebugTypesInCallOrder) {
  Create(1);
  ZeltoDebugMetadata intType = Builtin(11);
  ZeltoDebugMetadata floatType = Builtin(13);
  // Bound below to the debug type of a plain float: the map stores the pair it is given and does
  // not check that the two describe the same type.
  ZeltoType vector = zelto_NewVectorType(Ty(13), 4);
  zelto_BindTypeAndDebugType(module, Ty(11), intType);
  zelto_BindTypeAndDebugType(module, Ty(17), Builtin(17)); // pointer: not bound
  zelto_BindTypeAndDebugType(module, Ty(13), nullptr);     // no debug type: not bound
  zelto_BindTypeAndDebugType(module, Ty(0), intType);      // void has no zero: not bound
  zelto_BindTypeAndDebugType(module, vector, floatType);

  llvm::NamedMDNode *map = M(module)->getNamedMetadata("zelto.typemap");
  ASSERT_NE(map, nullptr);
  // Five calls leave two entries, because the pointer, the missing debug type and void are skipped
  // without an error and without leaving a gap.
  ASSERT_EQ(map->getNumOperands(), 2u);
  const std::pair<llvm::Type *, ZeltoDebugMetadata> expected[] = {{T(Ty(11)), intType},
                                                                  {T(vector), floatType}};
  for (unsigned i = 0; i < 2; ++i) {
    llvm::MDNode *entry = map->getOperand(i);
    ASSERT_EQ(entry->getNumOperands(), 2u);
    // Metadata can hold a constant but not a bare IR type, so the type is carried by a zero
    // constant and read back with getType().
    auto *zero = llvm::mdconst::extract<llvm::Constant>(entry->getOperand(0));
    EXPECT_EQ(zero->getType(), expected[i].first);
    EXPECT_TRUE(zero->isNullValue());
    EXPECT_EQ(entry->getOperand(1).get(), D(expected[i].second));
  }
}

} // namespace
