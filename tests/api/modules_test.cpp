// Modules: begin, clone, dump, destroy, and copying debug-information metadata.
#include "support/test_support.h"

#include <llvm/AsmParser/Parser.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DIBuilder.h>
#include <llvm/IR/DebugInfo.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/Metadata.h>
#include <llvm/Support/SourceMgr.h>

using namespace zelto_test;

namespace {

// Fixture whose helpers fill a module with a recognisable global or with debug information. They
// build types and constants in the context of the fixture's own module, so a target passed to them
// must belong to that context.
class ModulesTest : public ContextTest {
protected:
  // Goes through the fixture's module, so it cannot be used once a test has destroyed that module
  // and cleared the handle.
  llvm::LLVMContext &Ctx() { return M(module)->getContext(); }

  // A global "counter" = 7 so that copies can be told from the original.
  void AddCounter(ZeltoModule target) {
    auto *i32 = llvm::Type::getInt32Ty(Ctx());
    // The constructor inserts the variable into the module, which then owns it, so nothing here
    // deletes it.
    new llvm::GlobalVariable(*M(target), i32, false, llvm::GlobalValue::ExternalLinkage,
                             llvm::ConstantInt::get(i32, 7), "counter");
  }

  // A compile unit and the "Debug Info Version" flag, as the debug-information builder writes.
  void AddDebugInfo(ZeltoModule target, llvm::StringRef file) {
    llvm::DIBuilder builder(*M(target));
    builder.createCompileUnit(llvm::dwarf::DW_LANG_C, builder.createFile(file, "/src"), "test",
                              false, "", 0);
    builder.finalize();
    // The builder does not write this flag itself. LLVM drops debug information from a module that
    // lacks it when the module is read back.
    M(target)->addModuleFlag(llvm::Module::Warning, "Debug Info Version",
                             llvm::DEBUG_METADATA_VERSION);
  }

  static llvm::StringRef CompileUnitFile(const llvm::NamedMDNode *units) {
    // Needs a list with at least one operand, and the cast requires that operand to be a compile
    // unit.
    return llvm::cast<llvm::DICompileUnit>(units->getOperand(0))->getFilename();
  }
};

TEST_F(ModulesTest, BeginGivesEmptyModuleOfTheNameInTheContext) {
  EXPECT_EQ(M(module)->getName(), "test");
  EXPECT_TRUE(M(module)->empty());
  EXPECT_TRUE(M(module)->global_empty());
  EXPECT_EQ(reinterpret_cast<void *>(&M(module)->getContext()), reinterpret_cast<void *>(context));
  zelto_EndModule(module); // does nothing: the module stays usable
  EXPECT_MODULE_VALID(module);
}

TEST_F(ModulesTest, CloneIsIndependentOfTheOriginal) {
  AddCounter(module);
  ZeltoModule clone = zelto_CloneModule(module);
  ASSERT_NE(clone, module);
  EXPECT_EQ(&M(clone)->getContext(), &M(module)->getContext());
  EXPECT_EQ(M(clone)->getName(), "test");
  // The original goes first, so the checks on the clone would fail if it still used anything the
  // original owned. Clearing the handle keeps the fixture from holding a destroyed module.
  zelto_DestroyModule(module);
  module = nullptr;
  llvm::GlobalVariable *counter = M(clone)->getGlobalVariable("counter");
  ASSERT_NE(counter, nullptr);
  EXPECT_EQ(llvm::cast<llvm::ConstantInt>(counter->getInitializer())->getZExtValue(), 7u);
  EXPECT_MODULE_VALID(clone);
  zelto_DestroyModule(clone);
}

TEST_F(ModulesTest, DumpWritesParsableIRToStandardError) {
  AddCounter(module);
  testing::internal::CaptureStderr();
  zelto_DumpModule(module);
  std::string text = testing::internal::GetCapturedStderr();
  // Parsing in a separate context rebuilds the module from the text alone. It also requires the
  // captured output to be nothing but IR, because stray text would be a parse error.
  llvm::LLVMContext other;
  llvm::SMDiagnostic error;
  std::unique_ptr<llvm::Module> parsed = llvm::parseAssemblyString(text, error, other);
  ASSERT_NE(parsed, nullptr) << error.getMessage().str();
  // The source file name is part of the IR, whereas the module identifier is printed only as a
  // comment, which the parser ignores.
  EXPECT_EQ(parsed->getSourceFileName(), "test");
  EXPECT_NE(parsed->getGlobalVariable("counter"), nullptr);
}

TEST_F(ModulesTest, CopyDebugInfoIntoEmptyModuleCopiesFlagsAndUnits) {
  AddDebugInfo(module, "source.zl");
  ZeltoModule destination = zelto_BeginModule(context, "destination");
  zelto_CopyDebugInfoModule(destination, module);
  EXPECT_EQ(llvm::getDebugMetadataVersionFromModule(*M(destination)),
            llvm::DEBUG_METADATA_VERSION);
  llvm::NamedMDNode *units = M(destination)->getNamedMetadata("llvm.dbg.cu");
  ASSERT_NE(units, nullptr);
  ASSERT_EQ(units->getNumOperands(), 1u);
  EXPECT_EQ(CompileUnitFile(units), "source.zl");
  EXPECT_MODULE_VALID(destination);
  zelto_DestroyModule(destination);
}

TEST_F(ModulesTest, CopyDebugInfoKeepsWhatTheDestinationHas) {
  AddDebugInfo(module, "source.zl");
  ZeltoModule destination = zelto_BeginModule(context, "destination");
  llvm::DIBuilder builder(*M(destination));
  builder.createCompileUnit(llvm::dwarf::DW_LANG_C, builder.createFile("own.zl", "/src"), "own",
                            false, "", 0);
  builder.finalize();
  // Establishes the mixed starting point: the destination has its own list of units but no flags.
  // The copy decides list by list, so it must leave the units alone and still bring the flags
  // over.
  ASSERT_EQ(M(destination)->getNamedMetadata("llvm.module.flags"), nullptr);

  zelto_CopyDebugInfoModule(destination, module);

  llvm::NamedMDNode *units = M(destination)->getNamedMetadata("llvm.dbg.cu");
  // A merge of the two lists would give 2 units here; a list that is already present stays exactly
  // as it was.
  ASSERT_EQ(units->getNumOperands(), 1u);
  EXPECT_EQ(CompileUnitFile(units), "own.zl");
  EXPECT_EQ(llvm::getDebugMetadataVersionFromModule(*M(destination)),
            llvm::DEBUG_METADATA_VERSION);

  // A second copy adds nothing: every list is present now.
  zelto_CopyDebugInfoModule(destination, module);
  EXPECT_EQ(M(destination)->getNamedMetadata("llvm.module.flags")->getNumOperands(), 1u);
  EXPECT_EQ(units->getNumOperands(), 1u);
  zelto_DestroyModule(destination);
}

TEST_F(ModulesTest, CopyDebugInfoCopiesTheVersionListByName) {
  // This is a named metadata list that merely shares its name with the module flag, so it has to
  // be copied separately from the flags.
  llvm::NamedMDNode *version = M(module)->getOrInsertNamedMetadata("Debug Info Version");
  version->addOperand(llvm::MDTuple::get(Ctx(), {llvm::MDString::get(Ctx(), "v3")}));
  ZeltoModule destination = zelto_BeginModule(context, "destination");
  zelto_CopyDebugInfoModule(destination, module);
  llvm::NamedMDNode *copied = M(destination)->getNamedMetadata("Debug Info Version");
  ASSERT_NE(copied, nullptr);
  ASSERT_EQ(copied->getNumOperands(), 1u);
  EXPECT_EQ(copied->getOperand(0), version->getOperand(0)); // uniqued: the same node
  // The source has no compile units, and the copy must not create an empty list for them in the
  // destination.
  EXPECT_EQ(M(destination)->getNamedMetadata("llvm.dbg.cu"), nullptr);
  zelto_DestroyModule(destination);
}

} // namespace
