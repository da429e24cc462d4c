#include "jit_link/linker.h"

#include "context/startup.h"

#include <lld/Common/CommonLinkerContext.h>
#include <lld/Common/Driver.h>
#include <llvm/ADT/StringSwitch.h>
#include <llvm/Support/CommandLine.h>
#include <llvm/Support/CrashRecoveryContext.h>
#include <llvm/Support/raw_ostream.h>

#include <vector>

LLD_HAS_DRIVER(elf)
LLD_HAS_DRIVER(coff)
LLD_HAS_DRIVER(macho)
LLD_HAS_DRIVER(wasm)

namespace zelto {

LinkerFlavour ParseLinkerFlavour(llvm::StringRef word) {
  return llvm::StringSwitch<LinkerFlavour>(word.lower())
      .Cases({"ld", "ld.lld", "gnu"}, LinkerFlavour::Elf)
      .Cases({"wasm", "ld-wasm"}, LinkerFlavour::Wasm)
      .Case("link", LinkerFlavour::Coff)
      .Cases({"ld64", "ld64.lld", "darwin"}, LinkerFlavour::MachO)
      .Default(LinkerFlavour::Unknown);
}

namespace {

lld::Driver DriverOf(LinkerFlavour flavour) {
  switch (flavour) {
  case LinkerFlavour::Elf:
    return &lld::elf::link;
  case LinkerFlavour::Coff:
    return &lld::coff::link;
  case LinkerFlavour::MachO:
    return &lld::macho::link;
  case LinkerFlavour::Wasm:
    return &lld::wasm::link;
  case LinkerFlavour::Unknown:
    break;
  }
  return nullptr;
}

// The refusals of command lines no driver can take; the reason goes to the client.
bool CheckCommandLine(int argc, const char *const *argv, llvm::raw_ostream &out) {
  if (argc < 3 || !argv) {
    out << "zelto_Link: the command line needs at least 3 elements (program name, an "
           "ignored element and the linker flavour), got "
        << (argv ? argc : 0) << "\n";
    return false;
  }
  for (int i = 0; i < argc; ++i)
    if (i != 1 && !argv[i]) {
      out << "zelto_Link: element " << i << " of the command line is null\n";
      return false;
    }
  if (ParseLinkerFlavour(argv[2]) == LinkerFlavour::Unknown) {
    out << "zelto_Link: unknown linker flavour '" << argv[2]
        << "' (expected ld, ld.lld, gnu, wasm, ld-wasm, link, ld64, ld64.lld or darwin)\n";
    return false;
  }
  return true;
}

} // namespace

bool RunLinker(int argc, const char *const *argv, std::string &output) {
  // Unbuffered: the driver's standard output and error interleave as it wrote them.
  llvm::raw_string_ostream out(output);
  if (!CheckCommandLine(argc, argv, out))
    return false;
  lld::Driver driver = DriverOf(ParseLinkerFlavour(argv[2]));

  // The driver sees the program name followed by the linker's own arguments.
  std::vector<const char *> arguments(argv, argv + argc);
  arguments.erase(arguments.begin() + 1, arguments.begin() + 3);

  bool succeeded = false;
  {
    // LLD ends a link that hits a fatal error through the process exit path; inside a
    // recovery context that exit returns here instead of ending the client's process.
    llvm::CrashRecoveryContext::Enable();
    llvm::CrashRecoveryContext recovery;
    bool returned = recovery.RunSafely([&] {
      succeeded = driver(arguments, out, out, /*exitEarly=*/false, /*disableOutput=*/false);
    });
    llvm::CrashRecoveryContext::Disable();
    if (returned) {
      // This run's linker state (allocators, error handler, saved strings) lives in its
      // context until released; the next link starts from a fresh one.
      lld::CommonLinkerContext::destroy();
    } else {
      // A fatal error has printed its message already; a crash has not. The state of the
      // abandoned run is left alone, as LLD's own driver entry leaves it.
      succeeded = false;
      if (llvm::CrashRecoveryContext::isCrash(recovery.RetCode))
        out << "zelto_Link: the linker crashed (exit code " << recovery.RetCode << ")\n";
    }
  }
  // Each driver resets LLVM's options to their defaults when it starts a link.
  ReapplyStartupOptions();
  // LLVM's lazily created process-wide objects stay: releasing them (llvm_shutdown) would
  // also drop the registry of command-line options, so the "-mllvm" arguments of every later
  // link, and every later lookup of an option by name, would fail.
  return succeeded;
}

} // namespace zelto
