#include "jit_link/linker.h"

#include "context/contained_run.h"
#include "context/startup.h"

#include <lld/Common/CommonLinkerContext.h>
#include <lld/Common/Driver.h>
#include <llvm/ADT/StringSwitch.h>
#include <llvm/Support/CommandLine.h>
#include <llvm/Support/Signals.h>
#include <llvm/Support/raw_ostream.h>

#include <mutex>
#include <thread>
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

namespace {

// The option that keeps the driver on the thread that runs it, in the flavour's spelling.
const char *SingleThreadOption(LinkerFlavour flavour) {
  return flavour == LinkerFlavour::Coff ? "/threads:1" : "--threads=1";
}

// Whether the linker's own arguments choose a thread count ("--threads=N", "-threads=N",
// COFF's "/threads:N" or "-threads:N").
bool ChoosesThreads(const std::vector<const char *> &arguments) {
  for (size_t i = 1; i < arguments.size(); ++i) {
    llvm::StringRef argument(arguments[i]);
    if (argument.starts_with("--threads") || argument.starts_with("-threads") ||
        argument.starts_with_insensitive("/threads"))
      return true;
  }
  return false;
}

// LLD registers LLVM's signal handling (which removes unfinished output files) when it first
// creates a file, and with it an alternate signal stack for the registering thread. That
// happens here, once, on the caller's thread, as it did before links had threads of their
// own: the alternate stack must not belong to a thread that ends.
void RegisterSignalHandlingOnce() {
  static std::once_flag registered;
  std::call_once(registered, [] { llvm::sys::AddSignalHandler([](void *) {}, nullptr); });
}

bool RunDriver(lld::Driver driver, const std::vector<const char *> &arguments,
               llvm::raw_ostream &out) {
  bool succeeded = false;
  // LLD ends a link that hits one of its fatal errors through the process exit path; inside
  // contained work that exit returns here instead of ending the client's process. What the
  // frames it leaves behind owned (the parsed arguments, the file being read) stays
  // allocated.
  ContainedOutcome outcome;
  {
    [[maybe_unused]] LeaksOfFailedWorkIgnored leaksIgnored;
    outcome = RunContained([&] {
      succeeded = driver(arguments, out, out, /*exitEarly=*/false, /*disableOutput=*/false);
    });
  }
  if (!outcome.completed()) {
    succeeded = false;
    // LLD's fatal errors have printed their message already; LLVM's and crashes have not.
    if (outcome.kind != ContainedOutcome::Exited)
      out << "zelto_Link: " << outcome.describe("the linker") << "\n";
  }
  // This run's linker state (allocators, error handler, saved strings) lives in its context
  // until released, also after a fatal error; the next link starts from a fresh one. After a
  // crash it is abandoned: what it holds is never touched again.
  if (outcome.completed() || outcome.orderly())
    RunContained([] { lld::CommonLinkerContext::destroy(); });
  return succeeded;
}

} // namespace

bool RunLinker(int argc, const char *const *argv, std::string &output) {
  // Unbuffered: the driver's standard output and error interleave as it wrote them.
  llvm::raw_string_ostream out(output);
  if (!CheckCommandLine(argc, argv, out))
    return false;
  const LinkerFlavour flavour = ParseLinkerFlavour(argv[2]);
  lld::Driver driver = DriverOf(flavour);

  // The driver sees the program name followed by the linker's own arguments.
  std::vector<const char *> arguments(argv, argv + argc);
  arguments.erase(arguments.begin() + 1, arguments.begin() + 3);
  // LLD keeps most of what a link builds (its sections and symbols) in allocators of the
  // threads that build them, released only when those threads end. Its worker threads live
  // as long as the process, so each link would keep its memory: the link runs on a thread of
  // its own, with the driver's work on that thread unless the command line asks for worker
  // threads itself, and all of it goes when the thread does.
  if (!ChoosesThreads(arguments))
    arguments.push_back(SingleThreadOption(flavour));

  RegisterSignalHandlingOnce();
  bool succeeded = false;
  std::thread link([&] { succeeded = RunDriver(driver, arguments, out); });
  link.join();
  // Each driver resets LLVM's options to their defaults when it starts a link.
  ReapplyStartupOptions();
  // LLVM's lazily created process-wide objects stay: releasing them (llvm_shutdown) would
  // also drop the registry of command-line options, so the "-mllvm" arguments of every later
  // link, and every later lookup of an option by name, would fail.
  return succeeded;
}

} // namespace zelto
