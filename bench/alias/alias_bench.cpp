// Run time of kernels over a front end's structs (alias_kernels.h), which the loop vectoriser
// handles only when the alias analyses see through the structs' members: the system's
// pipeline at level 3 with its alias-analysis chain, the same pipeline with LLVM's stock chain
// (BasicAA, scoped no-alias, TBAA, globals), and clang -O3 on the same kernels in C
// (kernels.c). The results of levels 0 to 3, of the stock chain and of clang must be
// identical, bit for bit.
//
//   zelto_alias_bench [--quick]
#include "alias_kernels.h"
#include "kernel_structs.h"
#include "common/clang_cpu_flags.h"
#include "codegen/optimize.h"
#include "codegen/target_machine.h"
#include "zelto.h"

#include <llvm/IR/Module.h>
#include <llvm/Passes/PassBuilder.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// Must not exceed the 4096 elements of the smooth kernel's stack array, because that kernel
// doesn't check n.
constexpr int64_t kLength = 4096;

using ScaleFunction = void (*)(Job *);
using BlendFunction = void (*)(Mix *);
using SmoothFunction = void (*)(float *, int64_t);

// The entry points of one build of the kernels. They point into a library that Open loaded and
// that stays open, so they hold until the process ends.
struct Kernels {
  ScaleFunction scale;
  BlendFunction blend;
  SmoothFunction smooth;
};

struct Variant {
  const char *name;   // also the symbol prefix
  uint32_t level;
  bool stockChain;
};
// Run takes the first entry as the reference for the results. It also spells out "o3_" and
// "stock_" for the timings, so a renamed variant has to be renamed there too.
const Variant kVariants[] = {
    {"o0", 0, false}, {"o1", 1, false}, {"o2", 2, false}, {"o3", 3, false}, {"stock", 3, true},
};

// Linker messages are dropped; Run judges the link by its return value.
void IgnoreMessage(void *, const char *, size_t) {}
void IgnoreRemark(void *, int32_t, int32_t, const char *, uint64_t, const char *, uint64_t) {}

// Collects an object file in memory; the static functions receive the Sink as their user pointer.
struct Sink {
  std::string bytes;
  static void Write(void *user, const char *data, size_t size) {
    static_cast<Sink *>(user)->bytes.append(data, size);
  }
  // Overwrites bytes that were appended earlier and never grows the buffer. With 100 bytes held, 4
  // bytes at offset 96 are written and 4 bytes at offset 98 are dropped.
  static void PositionedWrite(void *user, const char *data, size_t size, uint64_t offset) {
    std::string &bytes = static_cast<Sink *>(user)->bytes;
    if (offset + size <= bytes.size())
      std::memcpy(&bytes[offset], data, size);
  }
};

llvm::AAManager StockChain(uint32_t, llvm::FunctionAnalysisManager &) {
  return llvm::PassBuilder().buildDefaultAAPipeline();
}

// The object of one variant, for x86-64 Linux at this host's CPU code.
std::string BuildObject(ZeltoContext context, const Variant &variant) {
  // The level goes to the target machine as well as to the optimiser below, so o3 and stock get
  // equal machines and differ in the optimiser call.
  ZeltoTargetMachine machine = zelto_CreateTargetMachine(
      2, "", zelto_GetTargetCpuFromHost(), false, 0, 0, static_cast<int32_t>(variant.level), 0, 0,
      false);
  ZeltoModule module = zelto_bench::BuildAliasKernelModule(context, machine, variant.name);
  // The stock chain is passed as a function to the C++ entry point, which takes LLVM's module and
  // the machine record, hence the casts from the C handles.
  if (variant.stockChain)
    zelto::OptimizeModule(*reinterpret_cast<llvm::Module *>(module),
                          *reinterpret_cast<zelto::TargetMachineRecord *>(machine), nullptr,
                          IgnoreRemark, zelto::OptimizationRequest{variant.level, false, 0},
                          zelto::BuildPassPipeline, StockChain);
  else
    zelto_OptimizeModule(module, machine, nullptr, IgnoreRemark, variant.level, false, 0);
  zelto_FinalizeModule(module, machine);
  Sink object;
  zelto_WriteModuleObjectToMemory(machine, module, &object, Sink::Write, Sink::PositionedWrite);
  // The module was bound to the machine when it was built, so it goes first. The bytes in the sink
  // outlive both.
  zelto_DestroyModule(module);
  zelto_DestroyTargetMachine(machine);
  return object.bytes;
}

void *Open(const std::string &library) {
  // RTLD_NOW resolves symbols here, so a missing one fails at load and no binding cost falls into
  // a timed call.
  void *handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::fprintf(stderr, "dlopen %s: %s\n", library.c_str(), dlerror());
    std::exit(2);
  }
  return handle;
}

// Looks up prefix + name, such as "o3_" + "scale". The prefix is empty for clang's library, whose
// C functions have bare names.
Kernels Find(void *library, const std::string &prefix) {
  auto find = [&](const char *name) {
    void *symbol = dlsym(library, (prefix + name).c_str());
    if (!symbol) {
      std::fprintf(stderr, "no symbol %s%s\n", prefix.c_str(), name);
      std::exit(2);
    }
    return symbol;
  };
  return {reinterpret_cast<ScaleFunction>(find("scale")),
          reinterpret_cast<BlendFunction>(find("blend")),
          reinterpret_cast<SmoothFunction>(find("smooth"))};
}

// The inputs of every kernel and the outputs they produce.
struct Workload {
  std::vector<float> in, a, b, out, data;
  Job job{};
  Mix mix{};

  // job and mix hold raw pointers into the vectors, so the vectors must keep their size, and a
  // copied Workload would still point at the first one's buffers.
  Workload() : in(kLength), a(kLength), b(kLength), out(kLength), data(kLength) {
    Reset();
    job = {in.data(), out.data(), kLength, 1.25f};
    mix = {{a.data(), static_cast<int32_t>(kLength)},
           {b.data(), static_cast<int32_t>(kLength)},
           {out.data(), static_cast<int32_t>(kLength)},
           0.375f};
  }
  // The values are small binary fractions, so they are exact in a float. For i = 30: in = 1 * 0.75
  // - 3 = -2.25, a = 4 * 0.5 = 2, b = 2 - 2.5 = -0.5 and data = 100 * 0.125 = 12.5.
  void Reset() {
    for (int64_t i = 0; i < kLength; ++i) {
      in[i] = static_cast<float>(i % 29) * 0.75f - 3.0f;
      a[i] = static_cast<float>(i % 13) * 0.5f;
      b[i] = static_cast<float>(i % 7) - 2.5f;
      data[i] = static_cast<float>((i * 37) % 101) * 0.125f;
      out[i] = 0.0f;
    }
  }
};

// The three kernels' outputs, one after the other, as bytes.
std::string Results(const Kernels &kernels) {
  // Smooth overwrites its input, so each build starts from a fresh workload.
  Workload work;
  std::string bytes;
  auto append = [&](const std::vector<float> &values) {
    // Comparing raw bytes is stricter than comparing floats: 0.0 and -0.0 count as different.
    bytes.append(reinterpret_cast<const char *>(values.data()), values.size() * sizeof(float));
  };
  // Scale and blend write to the same out vector, so each result is appended before the next
  // kernel runs. The whole is 3 * 4096 * 4 = 49152 bytes.
  kernels.scale(&work.job);
  append(work.out);
  kernels.blend(&work.mix);
  append(work.out);
  kernels.smooth(work.data.data(), kLength);
  append(work.data);
  return bytes;
}

// Nanoseconds per call, best of several timed batches.
double TimeCalls(int callsPerBatch, const std::function<void()> &call) {
  double best = 1e30;
  // The minimum is kept because interruptions and cold caches only add time.
  for (int batch = 0; batch < 7; ++batch) {
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < callsPerBatch; ++i)
      call();
    best = std::min(best, std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
                              callsPerBatch);
  }
  return best;
}

struct Times {
  double scale, blend, smooth;
};

Times TimeKernels(const Kernels &kernels, int calls) {
  Workload work;
  Times times{};
  times.scale = TimeCalls(calls, [&] { kernels.scale(&work.job); });
  times.blend = TimeCalls(calls, [&] { kernels.blend(&work.mix); });
  // Smooth works in place, so each call starts from the output of the one before.
  times.smooth = TimeCalls(calls, [&] {
    work.data[0] += 1.0f; // keeps the values moving
    kernels.smooth(work.data.data(), kLength);
  });
  return times;
}

// Returns 0 when the results agree, 1 when any differ and 2 when linking or clang fails. A
// difference doesn't stop the timings.
int Run(const std::string &directory, bool quick) {
  ZeltoContext context = zelto_CreateContext();
  std::vector<std::string> objects;
  for (const Variant &variant : kVariants) {
    const std::string path = directory + "/" + variant.name + ".o";
    // The temporary stream closes at the end of the statement, so the object is complete on disk
    // before the linker reads it.
    std::ofstream(path, std::ios::binary) << BuildObject(context, variant);
    objects.push_back(path);
  }
  zelto_DestroyContext(context);

  const std::string zeltoLibrary = directory + "/libalias-zelto.so";
  std::vector<const char *> argv = {"lld", "ignored", "ld.lld", "-shared", "-o",
                                    zeltoLibrary.c_str()};
  // argv borrows the strings' buffers, so the pointers are taken only once objects has stopped
  // growing; a reallocation could move short paths.
  for (const std::string &object : objects)
    argv.push_back(object.c_str());
  if (zelto_Link(static_cast<int32_t>(argv.size()), argv.data(), nullptr, IgnoreMessage) != 0) {
    std::fprintf(stderr, "linking the kernels failed\n");
    return 2;
  }
  const std::string clangLibrary = directory + "/libalias-clang.so";
  // Without -ffp-contract=off clang could fuse blend's multiply and add where the CPU has FMA.
  // That rounds once instead of twice and would break the bitwise comparison.
  const std::string command = std::string(ZELTO_BENCH_CLANG) + " -O3 -ffp-contract=off " +
                              ClangCpuFlags(zelto_GetTargetCpuFromHost()) + " -fPIC -shared -o " +
                              clangLibrary + " " + ZELTO_BENCH_SOURCE_DIR + "/kernels.c";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    return 2;
  }

  void *zelto = Open(zeltoLibrary);
  void *clang = Open(clangLibrary);
  const Kernels clangKernels = Find(clang, "");
  const std::string reference = Results(Find(zelto, std::string(kVariants[0].name) + "_"));
  bool identical = Results(clangKernels) == reference;
  std::printf("Results of the kernels (%lld floats each):\n", static_cast<long long>(kLength));
  for (const Variant &variant : kVariants) {
    const bool same = Results(Find(zelto, std::string(variant.name) + "_")) == reference;
    identical = identical && same;
    // The temporary string behind c_str() lives until printf returns.
    std::printf("  %-22s %s\n",
                variant.stockChain ? "level 3, stock chain" : ("level " + std::to_string(variant.level)).c_str(),
                same ? "identical to level 0" : "DIFFERENT");
  }
  std::printf("  %-22s %s\n\n", "clang -O3", Results(clangKernels) == reference
                                                  ? "identical to level 0"
                                                  : "DIFFERENT");

  // With 7 batches, each kernel is called 1400 times in a quick run and 140000 times otherwise.
  const int calls = quick ? 200 : 20000;
  const Times system = TimeKernels(Find(zelto, "o3_"), calls);
  const Times stock = TimeKernels(Find(zelto, "stock_"), calls);
  const Times c = TimeKernels(clangKernels, calls);
  std::printf("Run time: ns per call, best of 7 batches of %d (CPU code %d); ratios are the\n"
              "other's time over the system chain's\n\n",
              calls, zelto_GetTargetCpuFromHost());
  std::printf("%-30s %12s %12s %12s %9s %9s\n", "kernel", "system ns", "stock ns", "clang ns",
              "stock/sys", "clang/sys");
  // A ratio above 1 means the system chain is faster: 500 ns against 1000 ns for stock prints
  // 2.00.
  auto row = [](const char *name, double systemTime, double stockTime, double clangTime) {
    std::printf("%-30s %12.1f %12.1f %12.1f %9.2f %9.2f\n", name, systemTime, stockTime,
                clangTime, stockTime / systemTime, clangTime / systemTime);
  };
  row("scale (struct fields)", system.scale, stock.scale, c.scale);
  row("blend (type-mapped buffers)", system.blend, stock.blend, c.blend);
  row("smooth (arrays to a helper)", system.smooth, stock.smooth, c.smooth);
  return identical ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  // mkdtemp fills in the X's in place, so this must be a writable array.
  char directory[] = "/tmp/zelto-alias-bench-XXXXXX";
  if (!mkdtemp(directory)) {
    std::fprintf(stderr, "cannot create a scratch directory\n");
    return 2;
  }
  // Text still buffered at the fork would be printed by both processes.
  std::fflush(stdout);
  // Linking ends with LLVM's shutdown, so everything after the first compilation runs in a
  // child that exits right after.
  pid_t child = fork();
  if (child == 0) {
    const int status = Run(directory, quick);
    // _exit skips the flushing of stdio, so the child's tables would be lost without this.
    std::fflush(stdout);
    _exit(status);
  }
  int status = 0;
  waitpid(child, &status, 0);
  std::system((std::string("rm -rf ") + directory).c_str());
  // A child killed by a signal has no exit status and counts as a failure, 2.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}
