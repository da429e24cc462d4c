#include "codegen/module_io.h"

#include "codegen/callback_streams.h"
#include "codegen/target_machine.h"
#include "context/contained_run.h"
#include "context/damaged_contexts.h"

#include <llvm/Bitcode/BitcodeWriter.h>
#include <llvm/IR/DiagnosticHandler.h>
#include <llvm/IR/DiagnosticInfo.h>
#include <llvm/IR/DiagnosticPrinter.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/Target/TargetMachine.h>

#include <memory>
#include <string>

namespace zelto {
namespace {

// LLVM's default handling of an error diagnostic (bad inline assembly, an attribute the
// target cannot read) ends the process. While writing output, errors are printed as LLVM
// prints them and the writing goes on; other diagnostics take LLVM's default path.
struct OutputDiagnosticHandler : llvm::DiagnosticHandler {
  bool handleDiagnostics(const llvm::DiagnosticInfo &info) override {
    if (info.getSeverity() != llvm::DS_Error)
      return false;
    llvm::DiagnosticPrinterRawOStream printer(llvm::errs());
    llvm::errs() << "error: ";
    info.print(printer);
    llvm::errs() << "\n";
    return true;
  }
};

class OutputDiagnosticsScope {
public:
  explicit OutputDiagnosticsScope(llvm::LLVMContext &context)
      : context_(context), previous_(context.getDiagnosticHandler()) {
    context_.setDiagnosticHandler(std::make_unique<OutputDiagnosticHandler>());
  }
  ~OutputDiagnosticsScope() { context_.setDiagnosticHandler(std::move(previous_)); }

private:
  llvm::LLVMContext &context_;
  std::unique_ptr<llvm::DiagnosticHandler> previous_;
};

// Code generation trusts the module (its own attributes name the CPU and features, for
// one): a module read from memory can make it fail inside LLVM. Such a failure ends the
// emission, is reported on LLVM's error stream, and the process goes on; what was written
// before it stays written.
void ReportCodeGenerationFailure(const ContainedOutcome &outcome) {
  llvm::errs() << "zelto: " << outcome.describe("Code generation") << "\n";
}

void EmitFile(llvm::TargetMachine &targetMachine, llvm::Module &module,
              llvm::raw_pwrite_stream &out, llvm::CodeGenFileType kind) {
  OutputDiagnosticsScope diagnostics(module.getContext());
  // Every function's subtarget is built before a code generation pass changes the module:
  // one the target cannot build (a CPU or features it lacks, named by the function's own
  // attributes) ends the emission with the module as it was. The target machine keeps them
  // for the emission.
  ContainedOutcome subtargets;
  {
    // A subtarget that fails to build leaves its parts behind.
    [[maybe_unused]] LeaksOfFailedWorkIgnored leaksIgnored;
    subtargets = RunContained([&] {
      for (const llvm::Function &function : module)
        if (!function.isDeclaration())
          targetMachine.getSubtargetImpl(function);
    });
  }
  if (!subtargets.completed()) {
    ReportCodeGenerationFailure(subtargets);
    // A crash, unlike a fatal error, may have left the machine's subtarget cache half made.
    if (!subtargets.orderly())
      MarkTargetMachineDamaged(targetMachine);
    return;
  }
  auto *passes = new llvm::legacy::PassManager;
  ContainedOutcome outcome = RunContained([&] {
    // A target that cannot emit this kind leaves the pass manager empty: nothing is written.
    targetMachine.addPassesToEmitFile(*passes, out, /*DwoOut=*/nullptr, kind,
                                      /*DisableVerify=*/true);
    passes->run(module);
    out.flush();
  });
  if (outcome.completed()) {
    delete passes;
    return;
  }
  ReportCodeGenerationFailure(outcome);
  // The passes had started changing the module and the machine's state: they, and the
  // context that holds the module, may be left in any state, and are abandoned rather than
  // destroyed. After an orderly failure the passes themselves can still be released; after
  // a crash nothing they hold is touched.
  MarkContextDamaged(module.getContext());
  MarkTargetMachineDamaged(targetMachine);
  if (outcome.orderly())
    RunContained([&] { delete passes; });
}

} // namespace

void WriteModuleObject(const TargetMachineRecord &record, llvm::Module &module, void *user,
                       ZeltoWriteCallback write, ZeltoPositionedWriteCallback positionedWrite) {
  llvm::TargetMachine *targetMachine = record.targetMachine;
  if (!targetMachine)
    return;
  module.setTargetTriple(targetMachine->getTargetTriple());
  module.setDataLayout(targetMachine->createDataLayout());
  CallbackPwriteStream out(write, positionedWrite, user);
  out.SetBufferSize(16384);
  EmitFile(*targetMachine, module, out, llvm::CodeGenFileType::ObjectFile);
}

void PrintModuleAssembly(const TargetMachineRecord &record, bool verbose,
                         llvm::Module &module, void *user, ZeltoWriteCallback write) {
  llvm::TargetMachine *targetMachine = record.targetMachine;
  if (!targetMachine)
    return;
  CallbackAssemblyStream out(write, user);
  targetMachine->Options.MCOptions.AsmVerbose = verbose;
  EmitFile(*targetMachine, module, out, llvm::CodeGenFileType::AssemblyFile);
}

void WriteModuleBitcode(const llvm::Module &module, void *user, ZeltoWriteCallback write) {
  // The symbol table written with the bitcode parses the module's inline assembly.
  OutputDiagnosticsScope diagnostics(module.getContext());
  CallbackOutputStream out(write, user);
  llvm::WriteBitcodeToFile(module, out, /*ShouldPreserveUseListOrder=*/false,
                           /*Index=*/nullptr, /*GenerateHash=*/false);
  out.flush();
}

void PrintModuleText(const llvm::Module &module, void *user, ZeltoWriteCallback write) {
  CallbackOutputStream out(write, user);
  module.print(out, /*AAW=*/nullptr, /*ShouldPreserveUseListOrder=*/false,
               /*IsForDebug=*/false);
  out.flush();
}

} // namespace zelto
