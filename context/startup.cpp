#include "context/startup.h"

#include "intrinsics/inline_decision.h"

#include <llvm/Support/CommandLine.h>
#include <llvm/Support/TargetSelect.h>

#include <atomic>
#include <iterator>

namespace zelto {
namespace {
int StartupRuns = 0;

// The LLVM options every process runs with.
const struct {
  const char *argument;
  const char *name;
  const char *value;
} StartupOptions[] = {
    {"-x86-asm-syntax=intel", "x86-asm-syntax", "intel"},
    {"-disable-nounwind-inference", "disable-nounwind-inference", ""},
    // Reading a module must not end the process, and must not switch a process-wide
    // option while other threads read: the readers' own debug-information upgrade (which
    // aborts on a broken module) stays off, and the library's reader upgrades instead.
    {"-disable-auto-upgrade-debug-info", "disable-auto-upgrade-debug-info", ""},
};

void ParseLLVMOptions() {
  const char *argv[1 + std::size(StartupOptions)] = {""};
  for (size_t i = 0; i < std::size(StartupOptions); ++i)
    argv[1 + i] = StartupOptions[i].argument;
  llvm::cl::ParseCommandLineOptions(static_cast<int>(std::size(argv)), argv, "");
}

void InitializeTargets() {
  LLVMInitializeARMTargetInfo();
  LLVMInitializeX86TargetInfo();
  LLVMInitializeAArch64TargetInfo();
  LLVMInitializeWebAssemblyTargetInfo();
  LLVMInitializeARMTarget();
  LLVMInitializeX86Target();
  LLVMInitializeAArch64Target();
  LLVMInitializeWebAssemblyTarget();
  LLVMInitializeARMTargetMC();
  LLVMInitializeX86TargetMC();
  LLVMInitializeAArch64TargetMC();
  LLVMInitializeWebAssemblyTargetMC();
  LLVMInitializeARMAsmPrinter();
  LLVMInitializeX86AsmPrinter();
  LLVMInitializeAArch64AsmPrinter();
  LLVMInitializeWebAssemblyAsmPrinter();
  LLVMInitializeARMAsmParser();
  LLVMInitializeX86AsmParser();
  LLVMInitializeAArch64AsmParser();
  LLVMInitializeWebAssemblyAsmParser();
}
} // namespace

void RunProcessStartupOnce() {
  CreateContextHook();
  // 0 idle, 1 running, 2 done; late callers wait for the winner.
  static std::atomic<int> StartupOnceFlag{0};
  int idle = 0;
  if (!StartupOnceFlag.compare_exchange_strong(idle, 1)) {
    while (StartupOnceFlag.load() != 2) {
    }
    return;
  }
  ParseLLVMOptions();
  InitializeTargets();
  ++StartupRuns;
  StartupOnceFlag.fetch_add(1);
}

void ReapplyStartupOptions() {
  if (StartupRuns == 0)
    return;
  auto &options = llvm::cl::getRegisteredOptions();
  for (const auto &setting : StartupOptions) {
    auto found = options.find(setting.name);
    if (found != options.end() && found->second->getNumOccurrences() == 0)
      found->second->addOccurrence(0, setting.name, setting.value);
  }
}

int ProcessStartupRunCount() { return StartupRuns; }

} // namespace zelto
