// Function declarations through the builder, and the settings of existing functions.
#include "support/test_support.h"

#include <llvm/IR/Attributes.h>
#include <llvm/IR/BasicBlock.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Metadata.h>
#include <llvm/Support/ModRef.h>
#include <llvm/TargetParser/Triple.h>

#include <string>

using namespace zelto_test;

namespace {

// Fixture for the function tests. Each test works on the module that ContextTest supplies, mostly
// by building a function through the zelto_ calls and then inspecting the resulting llvm::Function
// directly. The helpers convert between the opaque handles and LLVM pointers.
class FunctionDeclsTest : public ContextTest {
protected:
  llvm::LLVMContext &Ctx() { return M(module)->getContext(); }
  // Inverse of T and V: the handle is the LLVM pointer itself under another type. That is why
  // tests can compare a returned handle with H(function) to prove that both mean the same object.
  ZeltoType H(llvm::Type *type) { return reinterpret_cast<ZeltoType>(type); }
  ZeltoValue H(llvm::Value *value) { return reinterpret_cast<ZeltoValue>(value); }
  ZeltoType I32() { return H(llvm::Type::getInt32Ty(Ctx())); }
  ZeltoType Ptr() { return H(llvm::PointerType::get(Ctx(), 0)); }
  ZeltoType Void() { return H(llvm::Type::getVoidTy(Ctx())); }
  // The value is taken as signed, so -1 gives an all-ones constant in the given type, which for an
  // unsigned i64 reads as 2^64 - 1.
  ZeltoValue Int(llvm::Type *type, int64_t value) {
    return H(llvm::ConstantInt::get(type, value, true));
  }
  // Changes the module shared by the whole test. Set the triple before declaring a function or
  // setting its linkage, because both results can depend on it.
  void SetTriple(const char *triple) { M(module)->setTargetTriple(llvm::Triple(triple)); }

  // void name(i32 a, ptr b) with no parameter settings.
  llvm::Function *Declare(const char *name) {
    // A builder is used in a fixed order: begin, add parameters from left to right, then end,
    // which yields the function. The last three arguments of a parameter are the no-alias flag, an
    // extension code and a kind code.
    ZeltoFunctionDeclBuilder builder = zelto_BeginFunction(module, Void(), 0, name);
    zelto_AddFunctionParameter(builder, I32(), "a", false, 0, 0);
    zelto_AddFunctionParameter(builder, Ptr(), "b", false, 0, 0);
    return F(zelto_EndFunction(builder));
  }
  // As Declare, with a "ret void" body so that local linkages verify.
  llvm::Function *Define(const char *name) {
    llvm::Function *function = Declare(name);
    // Passing the new block makes the return its terminator. With a block the function counts as a
    // definition, which LLVM demands for internal linkage.
    llvm::ReturnInst::Create(Ctx(), llvm::BasicBlock::Create(Ctx(), "entry", function));
    return function;
  }

  // Returns null when the function has no attachment of this kind. Where a kind may be attached
  // more than once, use AttachmentCount, since a single node can't show repeats.
  static llvm::MDNode *Attachment(const llvm::Function &function, const char *kind) {
    return function.getMetadata(kind);
  }
  // Collects every attachment of the kind instead of a single one, so repeated tags and missing
  // tags can both be told apart from exactly one.
  static unsigned AttachmentCount(const llvm::Function &function, const char *kind) {
    llvm::SmallVector<llvm::MDNode *, 2> nodes;
    function.getMetadata(kind, nodes);
    return nodes.size();
  }
  // Reads the capture set out of the argument's captures attribute, so the argument must carry
  // that attribute. True means that no part of the pointer is captured.
  static bool CapturesNothing(const llvm::Argument &argument) {
    return llvm::capturesNothing(
        argument.getAttribute(llvm::Attribute::Captures).getCaptureInfo());
  }
  // The "mzaa." node holds one i1 operand per parameter, in parameter order, and this returns the
  // one at the given position. The attachment must exist and the index must be below the parameter
  // count.
  static bool MzaaEntry(const llvm::Function &function, unsigned index) {
    return llvm::mdconst::extract<llvm::ConstantInt>(
               Attachment(function, "mzaa.")->getOperand(index))
        ->isOne();
  }
};

TEST_F(FunctionDeclsTest, CreatesNamedExternalCFunction) {
  // The third argument is 7 here and 0 in the other tests. The calling convention is still
  // expected to be plain C, so this value must not leak into it.
  ZeltoFunctionDeclBuilder builder = zelto_BeginFunction(module, I32(), 7, "sum");
  zelto_AddFunctionParameter(builder, I32(), "x", false, 0, 0);
  zelto_AddFunctionParameter(builder, Ptr(), "p", false, 0, 0);
  llvm::Function *function = F(zelto_EndFunction(builder));
  EXPECT_EQ(function->getName(), "sum");
  EXPECT_EQ(function->getParent(), M(module));
  EXPECT_TRUE(function->hasExternalLinkage());
  EXPECT_EQ(function->getCallingConv(), llvm::CallingConv::C);
  EXPECT_FALSE(function->isVarArg());
  EXPECT_EQ(function->getReturnType(), T(I32()));
  ASSERT_EQ(function->arg_size(), 2u);
  EXPECT_EQ(function->getArg(0)->getName(), "x");
  EXPECT_EQ(function->getArg(1)->getName(), "p");
  EXPECT_EQ(function->getArg(1)->getType(), T(Ptr()));
  // Lookup by name must return the very function the builder made, and null for a name the module
  // does not have.
  EXPECT_EQ(zelto_FindFunctionByName(module, "sum"), H(function));
  EXPECT_EQ(zelto_FindFunctionByName(module, "missing"), nullptr);
  EXPECT_MODULE_VALID(module);

  // An empty name gives a function without a name, and ending the builder straight after beginning
  // it is valid and gives no parameters.
  llvm::Function *unnamed = F(zelto_EndFunction(zelto_BeginFunction(module, Void(), 0, "")));
  EXPECT_FALSE(unnamed->hasName());
  EXPECT_EQ(unnamed->arg_size(), 0u);
}

// Range assumptions are stored as one node with an operand per parameter, so a reader can index it
// by parameter position. A parameter without a range keeps its place with an empty tuple.
TEST_F(FunctionDeclsTest, RangeAssumptionsOneTuplePerParameter) {
  llvm::Type *i32 = T(I32());
  llvm::Type *i64 = llvm::Type::getInt64Ty(Ctx());
  ZeltoFunctionDeclBuilder builder = zelto_BeginFunction(module, Void(), 0, "ranged");
  zelto_AddFunctionParameter(builder, I32(), "none", false, 0, 0);
  zelto_AddFunctionParameter(builder, I32(), "signed", false, 0, 0);
  // The setter applies to the parameter added just before it, so it has to come before the next
  // zelto_AddFunctionParameter. Code 1 marks the bounds as signed and code 2, used below, as
  // unsigned.
  zelto_AddIntRangeAssumptionToLastParameter(builder, 1, Int(i32, 0), Int(i32, 10));
  zelto_AddFunctionParameter(builder, H(i64), "unsigned", false, 0, 0);
  // The upper bound is all ones, the largest unsigned i64. The check below reads it back with
  // getSExtValue and so expects -1, which is the same bit pattern.
  zelto_AddIntRangeAssumptionToLastParameter(builder, 2, Int(i64, 5), Int(i64, -1));
  llvm::Function *function = F(zelto_EndFunction(builder));

  llvm::MDNode *ranges = Attachment(*function, "morva.zelto.function.assumption");
  ASSERT_NE(ranges, nullptr);
  // Three operands for three parameters: "none" at 0, "signed" at 1 and "unsigned" at 2. Had the
  // builder skipped "none", the later tuples would be attributed to the wrong parameters.
  ASSERT_EQ(ranges->getNumOperands(), 3u);
  EXPECT_EQ(llvm::cast<llvm::MDNode>(ranges->getOperand(0))->getNumOperands(), 0u);
  const struct {
    unsigned parameter;
    llvm::Type *type;
    int64_t low, high;
    bool isSigned;
  } expected[] = {{1, i32, 0, 10, true}, {2, i64, 5, -1, false}};
  for (const auto &e : expected) {
    // A filled tuple is {low, high, isSigned}. The bounds have the parameter's own integer type
    // and the flag is an i1, so parameter 1 reads as {i32 0, i32 10, i1 true}.
    auto *tuple = llvm::cast<llvm::MDNode>(ranges->getOperand(e.parameter));
    ASSERT_EQ(tuple->getNumOperands(), 3u);
    auto *low = llvm::mdconst::extract<llvm::ConstantInt>(tuple->getOperand(0));
    auto *high = llvm::mdconst::extract<llvm::ConstantInt>(tuple->getOperand(1));
    auto *isSigned = llvm::mdconst::extract<llvm::ConstantInt>(tuple->getOperand(2));
    EXPECT_EQ(low->getType(), e.type);
    EXPECT_EQ(low->getSExtValue(), e.low);
    EXPECT_EQ(high->getSExtValue(), e.high);
    EXPECT_TRUE(isSigned->getType()->isIntegerTy(1));
    EXPECT_EQ(isSigned->isOne(), e.isSigned);
  }
  EXPECT_MODULE_VALID(module);
}

// The two attachments differ when there is nothing to say. The assumption node is left out if no
// parameter has a range, while "mzaa." is attached regardless, with a false entry for each
// parameter that did not ask for no-alias.
TEST_F(FunctionDeclsTest, NoRangesMeansNoAssumptionButAlwaysMzaa) {
  llvm::Function *function = Declare("plain");
  EXPECT_EQ(Attachment(*function, "morva.zelto.function.assumption"), nullptr);
  ASSERT_NE(Attachment(*function, "mzaa."), nullptr);
  EXPECT_EQ(Attachment(*function, "mzaa.")->getNumOperands(), 2u);
  EXPECT_FALSE(MzaaEntry(*function, 0));
  EXPECT_FALSE(MzaaEntry(*function, 1));

  // Without parameters the "mzaa." node is still there but has no operands, so its presence says
  // nothing about the parameter count.
  llvm::Function *empty = F(zelto_EndFunction(zelto_BeginFunction(module, Void(), 0, "empty")));
  ASSERT_NE(Attachment(*empty, "mzaa."), nullptr);
  EXPECT_EQ(Attachment(*empty, "mzaa.")->getNumOperands(), 0u);
}

// LLVM accepts the noalias attribute on pointers only, and the verifier would reject it on the i32
// "n". The request is still kept for "n" in the "mzaa." node, so the entries read true, true,
// false while the attribute is on "p" alone.
TEST_F(FunctionDeclsTest, NoAliasAttributeOnlyOnPointersButMzaaForEveryType) {
  ZeltoFunctionDeclBuilder builder = zelto_BeginFunction(module, Void(), 0, "aliasing");
  zelto_AddFunctionParameter(builder, I32(), "n", true, 0, 0);
  zelto_AddFunctionParameter(builder, Ptr(), "p", true, 0, 0);
  zelto_AddFunctionParameter(builder, Ptr(), "q", false, 0, 0);
  llvm::Function *function = F(zelto_EndFunction(builder));
  EXPECT_FALSE(function->getArg(0)->hasAttribute(llvm::Attribute::NoAlias));
  EXPECT_TRUE(function->getArg(1)->hasNoAliasAttr());
  EXPECT_FALSE(function->getArg(2)->hasNoAliasAttr());
  EXPECT_TRUE(MzaaEntry(*function, 0));
  EXPECT_TRUE(MzaaEntry(*function, 1));
  EXPECT_FALSE(MzaaEntry(*function, 2));
  EXPECT_MODULE_VALID(module);
}

// Covers how the last two parameter arguments turn into attributes. Kinds: 1 is byval, 2 is sret,
// 3 is inreg, 4 is a non-null pointer that is not captured, while 0 and 5 add nothing. Extensions:
// 1 is signext, 2 is zeroext, while 0 and 3 add nothing.
TEST_F(FunctionDeclsTest, ParameterKindsAndExtensions) {
  llvm::Type *i64 = llvm::Type::getInt64Ty(Ctx());
  // The fields sit at offsets 0, 8, 12 and 16 and need no padding, which gives 8 + 4 + 4 + 8 = 24
  // bytes. That size is what the dereferenceable checks below expect.
  auto *record = llvm::StructType::get(Ctx(), {i64, T(I32()), T(I32()), i64});
  ASSERT_EQ(M(module)->getDataLayout().getTypeAllocSize(record), 24u);

  ZeltoFunctionDeclBuilder builder = zelto_BeginFunction(module, Void(), 0, "kinds");
  zelto_AddFunctionParameter(builder, Ptr(), "ret", false, 0, 2);
  // With opaque pointers the parameter type no longer names the record, so kinds 1 and 2 need it
  // supplied separately. It becomes the type inside the sret or byval attribute and determines the
  // dereferenceable size.
  zelto_AddPointeeTypeToLastParameter(builder, H(record));
  zelto_AddFunctionParameter(builder, Ptr(), "value", false, 0, 1);
  zelto_AddPointeeTypeToLastParameter(builder, H(record));
  // Kind and extension are independent, so this parameter must end up with both inreg and signext.
  zelto_AddFunctionParameter(builder, I32(), "reg", false, 1, 3);
  zelto_AddFunctionParameter(builder, Ptr(), "object", false, 0, 4);
  zelto_AddFunctionParameter(builder, H(llvm::Type::getInt8Ty(Ctx())), "byte", false, 2, 5);
  zelto_AddFunctionParameter(builder, I32(), "other", false, 3, 0);
  llvm::Function *function = F(zelto_EndFunction(builder));
  EXPECT_MODULE_VALID(module);

  const llvm::Argument *sret = function->getArg(0);
  EXPECT_EQ(sret->getParamStructRetType(), record);
  EXPECT_EQ(sret->getDereferenceableBytes(), 24u);
  EXPECT_TRUE(sret->hasNonNullAttr());
  EXPECT_TRUE(CapturesNothing(*sret));
  EXPECT_FALSE(sret->hasByValAttr());

  const llvm::Argument *byval = function->getArg(1);
  EXPECT_EQ(byval->getParamByValType(), record);
  EXPECT_EQ(byval->getDereferenceableBytes(), 24u);
  EXPECT_TRUE(byval->hasNonNullAttr());
  EXPECT_TRUE(CapturesNothing(*byval));
  EXPECT_FALSE(byval->hasStructRetAttr());

  const llvm::Argument *reg = function->getArg(2);
  EXPECT_TRUE(reg->hasAttribute(llvm::Attribute::InReg));
  EXPECT_TRUE(reg->hasAttribute(llvm::Attribute::SExt));

  const llvm::Argument *object = function->getArg(3);
  EXPECT_TRUE(object->hasNonNullAttr());
  EXPECT_TRUE(CapturesNothing(*object));
  // Zero means that there is no dereferenceable attribute. Kind 4 was given no pointee type, so
  // there is no size to promise.
  EXPECT_EQ(object->getDereferenceableBytes(), 0u);

  const llvm::Argument *byte = function->getArg(4);
  EXPECT_TRUE(byte->hasAttribute(llvm::Attribute::ZExt));
  // The count of one proves that kind 5 contributes nothing beside the zeroext from extension 2.
  // The next check does the same for extension 3 with kind 0, where the whole attribute set is
  // empty.
  EXPECT_EQ(function->getAttributes().getParamAttrs(4).getNumAttributes(), 1u);
  EXPECT_FALSE(function->getAttributes().getParamAttrs(5).hasAttributes());
}

TEST_F(FunctionDeclsTest, AndroidTriplesGetSynchronousUnwindTables) {
  // Declared before the triple changes, so it shows the result for the module's initial target.
  // The unwind table setting is decided while a function is being built, which is why SetTriple
  // must come before the second Declare.
  EXPECT_FALSE(Declare("linux")->hasUWTable());
  SetTriple("aarch64-unknown-linux-android");
  llvm::Function *android = Declare("android");
  EXPECT_EQ(android->getUWTableKind(), llvm::UWTableKind::Sync);
}

// The function carries a single index value, and adding another replaces it: 12 and then -5 leaves
// one operand holding -5. Reading past the end, or from a function without the attachment, returns
// -1 instead of failing.
TEST_F(FunctionDeclsTest, IndexMetadataRoundTrip) {
  ZeltoFunctionDeclBuilder builder = zelto_BeginFunction(module, Void(), 0, "indexed");
  zelto_AddInt64MetadataToFunction(builder, 12);
  zelto_AddInt64MetadataToFunction(builder, -5);
  ZeltoValue indexed = zelto_EndFunction(builder);
  llvm::MDNode *node = Attachment(*F(indexed), "zelto.index.meta");
  ASSERT_NE(node, nullptr);
  auto *value = llvm::mdconst::extract<llvm::ConstantInt>(node->getOperand(0));
  EXPECT_TRUE(value->getType()->isIntegerTy(64));
  EXPECT_EQ(zelto_GetMetaCount(indexed), 1);
  EXPECT_EQ(zelto_GetMetaIndex(indexed, 0), -5);
  EXPECT_EQ(zelto_GetMetaIndex(indexed, 1), -1);

  ZeltoValue plain = H(Declare("plain"));
  EXPECT_EQ(Attachment(*F(plain), "zelto.index.meta"), nullptr);
  EXPECT_EQ(zelto_GetMetaCount(plain), 0);
  EXPECT_EQ(zelto_GetMetaIndex(plain, 0), -1);

  // An attachment from elsewhere with a null operand.
  llvm::Metadata *operands[] = {nullptr};
  // zelto_GetMetaCount counts operands, so the null one is included and the count is 1. Reading it
  // must give the same -1 as a missing entry instead of following the null pointer.
  F(plain)->setMetadata("zelto.index.meta", llvm::MDTuple::get(Ctx(), operands));
  EXPECT_EQ(zelto_GetMetaCount(plain), 1);
  EXPECT_EQ(zelto_GetMetaIndex(plain, 0), -1);
}

// Both setters act on the most recently added parameter. When there is none they must be ignored,
// and zelto_EndFunction must still succeed without leaving an assumption node behind.
TEST_F(FunctionDeclsTest, LastParameterSettersWithoutParametersChangeNothing) {
  ZeltoFunctionDeclBuilder builder = zelto_BeginFunction(module, Void(), 0, "none");
  zelto_AddIntRangeAssumptionToLastParameter(builder, 1, Int(T(I32()), 0), Int(T(I32()), 1));
  zelto_AddPointeeTypeToLastParameter(builder, I32());
  llvm::Function *function = F(zelto_EndFunction(builder));
  EXPECT_EQ(function->arg_size(), 0u);
  EXPECT_EQ(Attachment(*function, "morva.zelto.function.assumption"), nullptr);
}

// One row of the linkage table: the target triple and the code passed in, followed by the complete
// state expected on the function afterwards.
struct LinkageCase {
  const char *triple;
  int code;
  llvm::GlobalValue::LinkageTypes linkage;
  llvm::GlobalValue::VisibilityTypes visibility;
  llvm::GlobalValue::DLLStorageClassTypes dll;
  llvm::CallingConv::ID callingConv;
  bool dsoLocal;
  bool localUnnamedAddr;
  bool comdat;
};

TEST_F(FunctionDeclsTest, LinkageCodesByTriple) {
  using GV = llvm::GlobalValue;
  // The same code can give different results by target. Code 5 is link-once with a COMDAT on
  // x86_64 Linux, Android and Windows, has no COMDAT on macOS, and becomes internal on 32-bit x86
  // Android. Codes 0 and 1 use protected visibility on the PlayStation triples. Codes 2, 3 and 5
  // replace the C convention with Fast, or with vectorcall on x86 Windows. The dso_local rows are
  // those with internal linkage or protected visibility, where LLVM implies it.
  const LinkageCase cases[] = {
      {"x86_64-unknown-linux-gnu", 0, GV::ExternalLinkage, GV::DefaultVisibility,
       GV::DLLExportStorageClass, llvm::CallingConv::C, false, false, false},
      {"x86_64-scei-ps5", 0, GV::ExternalLinkage, GV::ProtectedVisibility,
       GV::DLLExportStorageClass, llvm::CallingConv::C, true, false, false},
      {"x86_64-scei-ps4", 1, GV::ExternalLinkage, GV::ProtectedVisibility,
       GV::DefaultStorageClass, llvm::CallingConv::C, true, false, false},
      {"x86_64-unknown-linux-gnu", 1, GV::ExternalLinkage, GV::DefaultVisibility,
       GV::DefaultStorageClass, llvm::CallingConv::C, false, false, false},
      {"x86_64-unknown-linux-gnu", 2, GV::InternalLinkage, GV::DefaultVisibility,
       GV::DefaultStorageClass, llvm::CallingConv::Fast, true, true, false},
      {"i686-pc-windows-msvc", 3, GV::InternalLinkage, GV::DefaultVisibility,
       GV::DefaultStorageClass, llvm::CallingConv::X86_VectorCall, true, true, false},
      {"aarch64-pc-windows-msvc", 2, GV::InternalLinkage, GV::DefaultVisibility,
       GV::DefaultStorageClass, llvm::CallingConv::Fast, true, true, false},
      {"x86_64-pc-windows-msvc", 4, GV::ExternalLinkage, GV::DefaultVisibility,
       GV::DLLImportStorageClass, llvm::CallingConv::C, false, false, false},
      {"x86_64-unknown-linux-gnu", 5, GV::LinkOnceODRLinkage, GV::DefaultVisibility,
       GV::DefaultStorageClass, llvm::CallingConv::Fast, false, true, true},
      {"x86_64-apple-macosx11.0.0", 5, GV::LinkOnceODRLinkage, GV::DefaultVisibility,
       GV::DefaultStorageClass, llvm::CallingConv::Fast, false, true, false},
      {"x86_64-pc-windows-msvc", 5, GV::LinkOnceODRLinkage, GV::DefaultVisibility,
       GV::DefaultStorageClass, llvm::CallingConv::X86_VectorCall, false, true, true},
      {"i686-unknown-linux-android", 5, GV::InternalLinkage, GV::DefaultVisibility,
       GV::DefaultStorageClass, llvm::CallingConv::Fast, true, true, false},
      {"x86_64-unknown-linux-android", 5, GV::LinkOnceODRLinkage, GV::DefaultVisibility,
       GV::DefaultStorageClass, llvm::CallingConv::Fast, false, true, true},
      {"x86_64-pc-windows-msvc", 6, GV::InternalLinkage, GV::DefaultVisibility,
       GV::DefaultStorageClass, llvm::CallingConv::C, true, true, false},
  };
  // All rows share one module, so each function needs its own name, f0 to f13. A repeated name
  // would be changed by LLVM, and the COMDAT name check compares against the name requested here.
  int serial = 0;
  for (const LinkageCase &c : cases) {
    // Functions from earlier rows stay in the module when the triple changes, so the validity
    // check at the end of each pass covers them as well.
    SetTriple(c.triple);
    const std::string name = "f" + std::to_string(serial++);
    // Imports are declarations; local linkages need a body to verify.
    llvm::Function *function = c.code == 4 ? Declare(name.c_str()) : Define(name.c_str());
    zelto_SetFunctionLinkage(H(function), c.code);
    SCOPED_TRACE(std::string(c.triple) + " code " + std::to_string(c.code));
    EXPECT_EQ(function->getLinkage(), c.linkage);
    EXPECT_EQ(function->getVisibility(), c.visibility);
    EXPECT_EQ(function->getDLLStorageClass(), c.dll);
    EXPECT_EQ(function->getCallingConv(), c.callingConv);
    EXPECT_EQ(function->isDSOLocal(), c.dsoLocal);
    EXPECT_EQ(function->getUnnamedAddr() == llvm::GlobalValue::UnnamedAddr::Local,
              c.localUnnamedAddr);
    // Has to be fatal when it fails, because the next statement dereferences the COMDAT. The
    // COMDAT carries the function's own name so that copies from different modules can be folded
    // into one.
    ASSERT_EQ(function->hasComdat(), c.comdat);
    if (c.comdat)
      EXPECT_EQ(function->getComdat()->getName(), name);
    EXPECT_MODULE_VALID(module);
  }
}

// Code 2 on x86_64 Windows first gives internal linkage, vectorcall and dso_local, none of which a
// fresh declaration has. An unknown code that fell back to some default would therefore show up in
// one of the checks.
TEST_F(FunctionDeclsTest, UnknownLinkageCodesChangeNothing) {
  SetTriple("x86_64-pc-windows-msvc");
  llvm::Function *function = Define("kept");
  zelto_SetFunctionLinkage(H(function), 2);
  for (int code : {7, -1, 100}) {
    zelto_SetFunctionLinkage(H(function), code);
    EXPECT_TRUE(function->hasInternalLinkage());
    EXPECT_EQ(function->getCallingConv(), llvm::CallingConv::X86_VectorCall);
    EXPECT_TRUE(function->isDSOLocal());
  }
}

TEST_F(FunctionDeclsTest, ClearedVisibilityLeavesTheFunctionDsoLocal) {
  llvm::Function *function = Declare("hidden");
  // LLVM sets dso_local by itself when a function with ordinary external linkage gets non-default
  // visibility. Going back to default visibility does not clear that flag, so code 1 leaves it on
  // even though the visibility is reset.
  function->setVisibility(llvm::GlobalValue::HiddenVisibility);
  zelto_SetFunctionLinkage(H(function), 1);
  EXPECT_TRUE(function->hasDefaultVisibility());
  EXPECT_TRUE(function->isDSOLocal());
  EXPECT_MODULE_VALID(module);
}

TEST_F(FunctionDeclsTest, ImportAfterLocalLinkageIsNotDsoLocal) {
  // dllimport must not stay dso_local from an earlier internal or protected setting.
  for (const char *triple : {"x86_64-pc-windows-msvc", "x86_64-scei-ps5"}) {
    SetTriple(triple);
    // The triple doubles as the function name, which keeps the two names distinct. It is a plain
    // declaration because the final state is an import, and an import has no body.
    llvm::Function *imported = Declare(triple);
    // The steps build up the state that the import has to undo. Code 2 makes the function internal
    // and thereby dso_local, and on PS5 code 0 then adds protected visibility, which implies it
    // too. Code 4 must clear both, since the verifier rejects a dllimport function that is
    // dso_local.
    zelto_SetFunctionLinkage(H(imported), 2);
    zelto_SetFunctionLinkage(H(imported), 0);
    zelto_SetFunctionLinkage(H(imported), 4);
    EXPECT_TRUE(imported->hasExternalLinkage()) << triple;
    EXPECT_TRUE(imported->hasDefaultVisibility()) << triple;
    EXPECT_EQ(imported->getDLLStorageClass(), llvm::GlobalValue::DLLImportStorageClass);
    EXPECT_FALSE(imported->isDSOLocal()) << triple;
    EXPECT_MODULE_VALID(module);
  }
}

TEST_F(FunctionDeclsTest, FunctionAttributeCodes) {
  llvm::Function *function = Declare("attributes");
  // Codes 1 and 2 can be combined. Code 0 below must then remove both before it adds noinline,
  // because LLVM treats noinline and alwaysinline as incompatible.
  zelto_SetFunctionAttribute(H(function), 1);
  zelto_SetFunctionAttribute(H(function), 2);
  EXPECT_TRUE(function->hasFnAttribute(llvm::Attribute::AlwaysInline));
  EXPECT_TRUE(function->hasFnAttribute(llvm::Attribute::InlineHint));
  zelto_SetFunctionAttribute(H(function), 0);
  EXPECT_FALSE(function->hasFnAttribute(llvm::Attribute::AlwaysInline));
  EXPECT_FALSE(function->hasFnAttribute(llvm::Attribute::InlineHint));
  EXPECT_TRUE(function->hasFnAttribute(llvm::Attribute::NoInline));

  // Comes after code 0, so noinline is already present. LLVM requires that attribute on a function
  // marked optnone.
  zelto_SetFunctionAttribute(H(function), 3);
  EXPECT_TRUE(function->hasFnAttribute(llvm::Attribute::OptimizeNone));
  // Code 5 limits memory access to what the arguments point at, for reading and writing. Code 4
  // narrows that to reading. The comparisons are exact, so access to any other memory would fail
  // them.
  zelto_SetFunctionAttribute(H(function), 5);
  EXPECT_EQ(function->getMemoryEffects(), llvm::MemoryEffects::argMemOnly());
  zelto_SetFunctionAttribute(H(function), 4);
  EXPECT_EQ(function->getMemoryEffects(),
            llvm::MemoryEffects::argMemOnly(llvm::ModRefInfo::Ref));
  zelto_SetFunctionAttribute(H(function), 6);
  EXPECT_TRUE(function->hasRetAttribute(llvm::Attribute::NoAlias));
  zelto_SetFunctionAttribute(H(function), 7);
  EXPECT_TRUE(function->doesNotReturn());
  zelto_SetFunctionAttribute(H(function), 8);
  EXPECT_TRUE(function->hasFnAttribute(llvm::Attribute::Cold));
  zelto_SetFunctionAttribute(H(function), 10);
  // The attribute is a bare key with an empty value. Its presence has to be asserted first,
  // because asking for the value of a missing attribute gives an empty string as well.
  ASSERT_TRUE(function->hasFnAttribute("no-inline-line-tables"));
  EXPECT_EQ(function->getFnAttribute("no-inline-line-tables").getValueAsString(), "");

  // Attribute lists are immutable values, so this copy stays as it is whatever happens to the
  // function later. Comparing whole lists catches any change an unknown code might make, not just
  // the attributes named above.
  const llvm::AttributeList before = function->getAttributes();
  for (int code : {11, -1})
    zelto_SetFunctionAttribute(H(function), code);
  EXPECT_EQ(function->getAttributes(), before);
  EXPECT_EQ(AttachmentCount(*function, "zelto.spmd"), 0u);
}

// Code 9 adds its tag without looking for an earlier one, so two calls leave two empty nodes. It
// also forces noinline, for which the alwaysinline set just before has to go.
TEST_F(FunctionDeclsTest, SpmdCodeTwiceAddsTwoTagsAndNoInline) {
  llvm::Function *function = Declare("spmd");
  zelto_SetFunctionAttribute(H(function), 1);
  zelto_SetFunctionAttribute(H(function), 9);
  zelto_SetFunctionAttribute(H(function), 9);
  EXPECT_EQ(AttachmentCount(*function, "zelto.spmd"), 2u);
  EXPECT_EQ(Attachment(*function, "zelto.spmd")->getNumOperands(), 0u);
  EXPECT_TRUE(function->hasFnAttribute(llvm::Attribute::NoInline));
  EXPECT_FALSE(function->hasFnAttribute(llvm::Attribute::AlwaysInline));
  EXPECT_MODULE_VALID(module);
}

TEST_F(FunctionDeclsTest, ParameterAttributeCodes) {
  llvm::Function *function = Declare("params");
  // The arguments are the function, the parameter index and the attribute code: 0 for no capture,
  // 1 for read-only and 2 for non-null. The codes add up on the same parameter.
  zelto_SetParameterAttribute(H(function), 1, 0);
  zelto_SetParameterAttribute(H(function), 1, 1);
  zelto_SetParameterAttribute(H(function), 1, 2);
  const llvm::Argument *pointer = function->getArg(1);
  EXPECT_TRUE(CapturesNothing(*pointer));
  EXPECT_TRUE(pointer->onlyReadsMemory());
  EXPECT_TRUE(pointer->hasNonNullAttr());

  const llvm::AttributeList before = function->getAttributes();
  // Three calls that must be ignored: an unknown code on a valid parameter, an index equal to the
  // parameter count of 2, and a negative index.
  zelto_SetParameterAttribute(H(function), 0, 3);
  zelto_SetParameterAttribute(H(function), 2, 1);
  zelto_SetParameterAttribute(H(function), -1, 1);
  EXPECT_EQ(function->getAttributes(), before);
  EXPECT_MODULE_VALID(module);
}

TEST_F(FunctionDeclsTest, StackProtectorLevels) {
  const struct {
    int level;
    llvm::Attribute::AttrKind kind;
  } levels[] = {{1, llvm::Attribute::StackProtect},
                {2, llvm::Attribute::StackProtectStrong},
                {3, llvm::Attribute::StackProtectReq}};
  for (const auto &l : levels) {
    // A fresh function for every level keeps the attribute of one level from satisfying the check
    // of another.
    llvm::Function *function = Declare(("ssp" + std::to_string(l.level)).c_str());
    zelto_SetFunctionStackProtectorLevel(H(function), l.level, 8);
    EXPECT_TRUE(function->hasFnAttribute(l.kind)) << l.level;
    EXPECT_EQ(function->getFnAttribute("stack-protector-buffer-size").getValueAsString(), "8");
  }
  llvm::Function *function = Declare("unprotected");
  // Levels outside 1 to 3 must add neither the protector attribute nor the buffer size string. The
  // function attribute set as a whole stays empty.
  for (int level : {0, 4, -1})
    zelto_SetFunctionStackProtectorLevel(H(function), level, 8);
  EXPECT_FALSE(function->getAttributes().hasFnAttrs());
}

// Library and entry name are stored together as {library, entry name}, and a second call replaces
// the pair instead of adding another. A null entry name is stored as an empty string, so readers
// find two operands either way and "One" does not survive.
TEST_F(FunctionDeclsTest, LibraryAndEntryNameReplaceEachOther) {
  llvm::Function *function = Declare("native");
  zelto_SetFunctionLibraryAndName(H(function), "first.dll", "One");
  zelto_SetFunctionLibraryAndName(H(function), "kernel32.dll", nullptr);
  ASSERT_EQ(AttachmentCount(*function, "pinvokeInfo"), 1u);
  llvm::MDNode *info = Attachment(*function, "pinvokeInfo");
  ASSERT_EQ(info->getNumOperands(), 2u);
  EXPECT_EQ(llvm::cast<llvm::MDString>(info->getOperand(0))->getString(), "kernel32.dll");
  EXPECT_EQ(llvm::cast<llvm::MDString>(info->getOperand(1))->getString(), "");
  zelto_SetFunctionFloatMode(H(function), 2);
  EXPECT_MODULE_VALID(module);
}

TEST_F(FunctionDeclsTest, TypeQueriesAndNaming) {
  llvm::Function *function = Declare("queried");
  ZeltoType type = zelto_GetFunctionType(H(function));
  EXPECT_EQ(T(type), function->getFunctionType());
  EXPECT_EQ(zelto_GetFunctionTypeParameterCount(type), 2u);
  EXPECT_TRUE(zelto_IsFunctionWithVoidReturnType(H(function)));
  ZeltoValue returning = zelto_EndFunction(zelto_BeginFunction(module, I32(), 0, "returning"));
  EXPECT_FALSE(zelto_IsFunctionWithVoidReturnType(returning));

  zelto_SetFunctionName(H(function), "renamed");
  EXPECT_EQ(zelto_FindFunctionByName(module, "renamed"), H(function));
  // The setter takes any value handle, here an argument, in spite of its name. An empty string
  // removes the name.
  zelto_SetFunctionName(H(function->getArg(0)), "");
  EXPECT_FALSE(function->getArg(0)->hasName());
}

// The source is given something of everything a copy could carry: parameter attributes, a range,
// index metadata, a body, a linkage code and repeated tags. The checks then separate what is
// copied from what is left behind, namely the body and the calling convention.
TEST_F(FunctionDeclsTest, CopySignatureKeepsTypeLinkageAttributesAndMetadata) {
  ZeltoFunctionDeclBuilder builder = zelto_BeginFunction(module, I32(), 0, "source");
  zelto_AddFunctionParameter(builder, Ptr(), "p", true, 0, 4);
  zelto_AddFunctionParameter(builder, I32(), "n", false, 1, 0);
  zelto_AddIntRangeAssumptionToLastParameter(builder, 1, Int(T(I32()), 1), Int(T(I32()), 9));
  zelto_AddInt64MetadataToFunction(builder, 3);
  llvm::Function *source = F(zelto_EndFunction(builder));
  llvm::ReturnInst::Create(Ctx(), llvm::ConstantInt::get(T(I32()), 0),
                           llvm::BasicBlock::Create(Ctx(), "entry", source));
  // Besides internal linkage, code 2 moves the source off the C convention, as the table above
  // shows. The copy is expected to use C again, so the convention must not be taken over.
  zelto_SetFunctionLinkage(H(source), 2);
  zelto_SetFunctionAttribute(H(source), 9);
  zelto_SetFunctionAttribute(H(source), 9);
  // Puts another function after the source, so that finding the copy at the back of the list shows
  // it was appended to the module and not inserted next to its source.
  Declare("last");

  llvm::Function *copy = F(zelto_CopyFunctionSignature(H(source), "copy"));
  EXPECT_EQ(copy->getName(), "copy");
  EXPECT_EQ(&M(module)->getFunctionList().back(), copy);
  EXPECT_TRUE(copy->isDeclaration());
  EXPECT_EQ(copy->getFunctionType(), source->getFunctionType());
  EXPECT_EQ(copy->getLinkage(), source->getLinkage());
  EXPECT_EQ(copy->getCallingConv(), llvm::CallingConv::C);
  EXPECT_EQ(copy->getAttributes(), source->getAttributes());
  // Compares node pointers: the copy refers to the same metadata nodes as the source. "zelto.spmd"
  // is counted separately below because both of its attachments have to come across.
  for (const char *kind : {"mzaa.", "morva.zelto.function.assumption", "zelto.index.meta"})
    EXPECT_EQ(Attachment(*copy, kind), Attachment(*source, kind)) << kind;
  EXPECT_EQ(AttachmentCount(*copy, "zelto.spmd"), 2u);
  EXPECT_EQ(copy->getArg(0)->getName(), "p");
  EXPECT_EQ(copy->getArg(1)->getName(), "n");

  llvm::Function *unnamed = F(zelto_CopyFunctionSignature(H(source), ""));
  EXPECT_FALSE(unnamed->hasName());
}

TEST_F(FunctionDeclsTest, DeleteBodyLeavesExternalDeclaration) {
  // Internal, and link-once with its COMDAT (which a declaration may not keep).
  SetTriple("x86_64-unknown-linux-gnu");
  for (int code : {6, 5}) {
    llvm::Function *function = Define(("bodied" + std::to_string(code)).c_str());
    // Code 6 gives internal linkage and code 5 link-once with a COMDAT. Neither is allowed on a
    // declaration, so removing the body must also reset the linkage to external and drop the
    // COMDAT for the module to stay valid.
    zelto_SetFunctionLinkage(H(function), code);
    zelto_DeleteFunctionBody(H(function));
    SCOPED_TRACE("code " + std::to_string(code));
    EXPECT_TRUE(function->isDeclaration());
    EXPECT_TRUE(function->hasExternalLinkage());
    EXPECT_FALSE(function->hasComdat());
    EXPECT_MODULE_VALID(module);
  }
}

// Builds a function with the library's own attachments and a debug subprogram, then deletes its
// body. The attachments must survive the deletion, while the subprogram has to go with the code it
// described.
TEST_F(FunctionDeclsTest, DeleteBodyKeepsTheSystemsAttachmentsButNotTheSubprogram) {
  ZeltoDebugModule debug = zelto_CreateDebugModule(module, 3, "main.cs", "/src", "1.2");
  ZeltoDebugMetadata file = zelto_CreateDebugFile(debug, "main.cs", "/src", nullptr, 0);
  ZeltoDebugFunctionBuilder subprogram =
      zelto_BeginDebugFunction(debug, "indexed", "indexed", nullptr, nullptr, -1);
  ZeltoDebugMetadata scope = zelto_EndDebugFunction(subprogram, file, 3);

  ZeltoFunctionDeclBuilder builder = zelto_BeginFunction(module, Void(), 0, "indexed");
  zelto_AddFunctionParameter(builder, I32(), "a", false, 0, 0);
  zelto_AddInt64MetadataToFunction(builder, 42);
  ZeltoValue function = zelto_EndFunction(builder);
  zelto_RenameFunctionForOneDefinition(function);
  zelto_SetFunctionAttribute(function, 9); // "zelto.spmd"
  ZeltoFunctionBodyBuilder body = zelto_BeginFunctionBody(function, debug);
  // The location's scope is the subprogram created above, which ties the body to the debug
  // information. The return emitted next then has a line to refer to.
  zelto_SetCurrentDebugLocation(body, scope, 4);
  zelto_Return(body, nullptr);
  zelto_EndFunctionBody(body);
  zelto_FinalizeDebugModule(debug, 0);
  // Guards the later check for null: without a subprogram attached beforehand, that check would
  // pass without proving anything.
  ASSERT_NE(F(function)->getSubprogram(), nullptr);

  zelto_DeleteFunctionBody(function);
  EXPECT_TRUE(F(function)->isDeclaration());
  EXPECT_EQ(zelto_GetMetaCount(function), 1);
  EXPECT_EQ(zelto_GetMetaIndex(function, 0), 42);
  // LLVM's own body deletion clears a function's metadata, so these counts would be 0 if nothing
  // carried the attachments across. Expecting exactly 1 also catches a tag that was restored
  // twice.
  EXPECT_EQ(AttachmentCount(*F(function), "morva.zelto.target.meta"), 1u);
  EXPECT_EQ(AttachmentCount(*F(function), "zelto.spmd"), 1u);
  EXPECT_EQ(AttachmentCount(*F(function), "mzaa."), 1u);
  // A declaration may not carry a definition's subprogram.
  EXPECT_EQ(F(function)->getSubprogram(), nullptr);
  EXPECT_MODULE_VALID(module);
  zelto_DestroyDebugModule(debug);
}

TEST_F(FunctionDeclsTest, RenameForOneDefinitionTagsTheFunction) {
  llvm::Function *function = Declare("percpu");
  // The name is left as it is. What the call does is attach one empty "morva.zelto.target.meta"
  // node to the function.
  zelto_RenameFunctionForOneDefinition(H(function));
  EXPECT_EQ(function->getName(), "percpu");
  ASSERT_EQ(AttachmentCount(*function, "morva.zelto.target.meta"), 1u);
  EXPECT_EQ(Attachment(*function, "morva.zelto.target.meta")->getNumOperands(), 0u);
}

TEST_F(FunctionDeclsTest, DumpPrintsTheFunction) {
  llvm::Function *function = Declare("dumped");
  // The dump goes to stderr, so capturing has to start before the call and is ended by fetching
  // the text. LLVM prints a declaration's parameters as bare types, which is why "a" and "b" do
  // not appear in the expected line.
  testing::internal::CaptureStderr();
  zelto_DumpFunction(H(function));
  const std::string text = testing::internal::GetCapturedStderr();
  EXPECT_NE(text.find("declare"), std::string::npos) << text;
  EXPECT_NE(text.find("void @dumped(i32, ptr)"), std::string::npos) << text;
}

} // namespace

using FunctionDeclsDeathTest = FunctionDeclsTest;

// Kinds 1 and 2 need a pointee type, which arrives in a separate call after the parameter. Its
// absence can therefore be noticed only when the function is ended, and it stops the process with
// a message naming the function and the zero-based parameter.
TEST_F(FunctionDeclsDeathTest, AggregatePointerParameterWithoutPointeeTypeIsFatal) {
  for (int kind : {1, 2}) {
    // The statement runs in a child process, so the abort does not touch this test's module. The
    // expected text is a regular expression, hence the escaped parentheses.
    EXPECT_DEATH(
        {
          ZeltoFunctionDeclBuilder builder = zelto_BeginFunction(module, Void(), 0, "f");
          zelto_AddFunctionParameter(builder, Ptr(), "p", false, 0, kind);
          zelto_EndFunction(builder);
        },
        "LLVM ERROR: zelto_EndFunction: a byval or sret parameter needs a pointee type "
        "\\(zelto_AddPointeeTypeToLastParameter\\): f, parameter 0")
        << kind;
  }
}
