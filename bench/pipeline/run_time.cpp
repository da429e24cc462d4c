/*
 * Compares the speed of three small kernels as built by the library, by the library with a CPU
 * name set, and by clang. RunTimeReport makes a scratch directory and forks; the child builds the
 * three shared libraries, loads them and times them in turn within Measure. It also checks that
 * the builds compute nearly the same values. The finished Markdown text comes back through a pipe,
 * and the parent prints it and updates the report file. A failure in the child ends the benchmark.
 */
#include "run_time.h"

#include "bench_support.h"
#include "codegen/target_machine.h"
#include "common/clang_cpu_flags.h"
#include "common/report_section.h"
#include "common/statistics.h"
#include "generated_modules.h"

#include <llvm/MC/TargetRegistry.h>
#include <llvm/Target/TargetMachine.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace zelto_bench {
namespace {

using Clock = std::chrono::steady_clock;

using DotFunction = float (*)(const float *, const float *, int64_t);
using SaxpyFunction = void (*)(float *, const float *, float, int64_t);
using MatmulFunction = void (*)(float *, const float *, const float *, int64_t);

struct Kernels {
  DotFunction dot;
  SaxpyFunction saxpy;
  MatmulFunction matmul;
};

// The CPU name clang gives x86-64 code when none is asked for.
constexpr const char kClangDefaultCpu[] = "x86-64";

// RTLD_NOW resolves symbols at load time, outside the timed calls, and RTLD_LOCAL keeps the equal
// names of the three libraries apart. The handle is never closed, so the returned pointers stay
// valid until the process ends.
Kernels Open(const std::string &library) {
  void *handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::fprintf(stderr, "dlopen %s: %s\n", library.c_str(), dlerror());
    std::exit(2);
  }
  return {reinterpret_cast<DotFunction>(dlsym(handle, "dot")),
          reinterpret_cast<SaxpyFunction>(dlsym(handle, "saxpy")),
          reinterpret_cast<MatmulFunction>(dlsym(handle, "matmul"))};
}

// The record's machine again with a CPU name: the library's own machines carry none, which
// leaves the code generator on its generic scheduling model.
void SetCpuName(ZeltoTargetMachine machine, const char *cpu) {
  auto *record = reinterpret_cast<zelto::TargetMachineRecord *>(machine);
  llvm::TargetMachine *old = record->targetMachine;
  // The new machine takes all its other settings from the old one, so the old one may only be
  // deleted afterwards. The record then owns the replacement.
  record->targetMachine = old->getTarget().createTargetMachine(
      old->getTargetTriple(), cpu, old->getTargetFeatureString(), old->Options,
      old->getRelocationModel(), old->getCodeModel(), old->getOptLevel());
  delete old;
}

std::string BuildZeltoKernels(const std::string &directory, const char *cpuName) {
  ZeltoContext context = zelto_CreateContext();
  ZeltoTargetMachine machine = HostMachine(3);
  if (cpuName)
    SetCpuName(machine, cpuName);
  ZeltoModule module = BuildKernelModule(context);
  zelto_SetTargetMachineForModule(module, machine);
  zelto_OptimizeModule(module, machine, nullptr, IgnoreRemark, 3, false, 0);
  zelto_FinalizeModule(module, machine);
  MemorySink object;
  zelto_WriteModuleObjectToMemory(machine, module, &object, MemorySink::Write,
                                  MemorySink::PositionedWrite);
  // The suffix gives the two library builds separate files. With one shared path, dlopen could
  // hand back the library that is already loaded.
  const std::string stem = directory + "/kernels-zelto" + (cpuName ? "-cpu" : "");
  const std::string objectPath = stem + ".o", libraryPath = stem + ".so";
  // The temporary stream is closed at the end of this statement, so the linker finds the complete
  // object.
  std::ofstream(objectPath, std::ios::binary) << object.bytes;
  const char *argv[] = {"lld", "ignored",           "ld.lld",          "-shared",
                        "-o",  libraryPath.c_str(), objectPath.c_str()};
  // The count must equal the number of entries in argv.
  if (zelto_Link(7, argv, nullptr, IgnoreMessage) != 0) {
    std::fprintf(stderr, "linking the kernels failed\n");
    std::exit(2);
  }
  zelto_DestroyModule(module);
  zelto_DestroyTargetMachine(machine);
  zelto_DestroyContext(context);
  return libraryPath;
}

std::string BuildClangKernels(const std::string &directory) {
  const std::string libraryPath = directory + "/kernels-clang.so";
  // Turning contraction off keeps clang from fusing a multiply and an add into one rounding. The
  // CPU flags come from the same host code that the report prints.
  const std::string command = std::string(ZELTO_BENCH_CLANG) + " -O3 -ffp-contract=off " +
                              ClangCpuFlags(zelto_GetTargetCpuFromHost()) + " -fPIC -shared -o " +
                              libraryPath + " " + ZELTO_BENCH_SOURCE_DIR + "/kernels.c";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(2);
  }
  return libraryPath;
}

// Fixed inputs, the same for each build. y and mc start at zero, and y carries its contents from
// one saxpy call to the next.
struct Inputs {
  static constexpr int64_t kVector = 4096, kMatrix = 32;
  std::vector<float> a, b, y, ma, mb, mc;
  Inputs()
      : a(kVector), b(kVector), y(kVector), ma(kMatrix * kMatrix), mb(kMatrix * kMatrix),
        mc(kMatrix * kMatrix) {
    for (int64_t i = 0; i < kVector; ++i) {
      a[i] = static_cast<float>(i % 17) * 0.25f;
      b[i] = static_cast<float>(i % 13) * 0.5f;
    }
    for (int64_t i = 0; i < kMatrix * kMatrix; ++i) {
      ma[i] = static_cast<float>(i % 7) - 3.0f;
      mb[i] = static_cast<float>(i % 5) * 0.5f;
    }
  }
};

// The values index kKernelNames, and the sizes in those names repeat kVector and kMatrix.
enum KernelIndex { kDot, kSaxpy, kMatmul, kKernelCount };
const char *const kKernelNames[kKernelCount] = {"dot (4096)", "saxpy (4096)", "matmul (32x32)"};

// Nanoseconds per call of one batch.
double TimeBatch(const Kernels &kernels, KernelIndex kernel, Inputs &in) {
  volatile float sink = 0;
  // One matmul does 32 * 32 * 32 = 32768 multiply-adds against 4096 for the others. With fewer
  // calls the batches stay comparable: about 66 million steps against 82 million.
  const int calls = kernel == kMatmul ? 2000 : 20000;
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < calls; ++i) {
    switch (kernel) {
    case kDot: sink = sink + kernels.dot(in.a.data(), in.b.data(), Inputs::kVector); break;
    // y accumulates over all calls, so the factor is tiny: a is at most 4, and 20000 calls add no
    // more than about 0.08 to an element.
    case kSaxpy: kernels.saxpy(in.y.data(), in.a.data(), 1e-6f, Inputs::kVector); break;
    default: kernels.matmul(in.mc.data(), in.ma.data(), in.mb.data(), Inputs::kMatrix); break;
    }
  }
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / calls;
}

// A value each kernel computes, to compare the builds.
float Result(const Kernels &kernels, KernelIndex kernel, Inputs &in) {
  switch (kernel) {
  case kDot: return kernels.dot(in.a.data(), in.b.data(), Inputs::kVector);
  case kSaxpy:
    // The timed batches have changed y, so it is reset to make the result independent of them. The
    // last element is then 2 * 3.75 + 1 = 8.5, as 4095 % 17 is 15.
    std::fill(in.y.begin(), in.y.end(), 1.0f);
    kernels.saxpy(in.y.data(), in.a.data(), 2.0f, Inputs::kVector);
    return in.y[Inputs::kVector - 1];
  default:
    kernels.matmul(in.mc.data(), in.ma.data(), in.mb.data(), Inputs::kMatrix);
    return in.mc[Inputs::kMatrix * Inputs::kMatrix - 1];
  }
}

std::string Measure(const std::string &directory, int batches) {
  // The order fixes the indices used below: 0 is the library's build, 1 the one with a CPU name, 2
  // clang's.
  const Kernels builds[] = {Open(BuildZeltoKernels(directory, nullptr)),
                            Open(BuildZeltoKernels(directory, kClangDefaultCpu)),
                            Open(BuildClangKernels(directory))};
  constexpr int kBuilds = 3;
  Inputs in;
  ReportText text;
  text.Add(
      "Run time of the generated code, ns per call: the library at level 3 (its target machines "
      "carry an empty CPU name by design, so the code generator schedules for a generic CPU), the "
      "same pipeline with the CPU name `%s` set, and `clang-22 -O3 -ffp-contract=off` (CPU "
      "`%s`) with the same instruction set (CPU code %d). Median of %d batches, the three "
      "builds interleaved (± half the range); ratios are per batch.\n\n",
      kClangDefaultCpu, kClangDefaultCpu, zelto_GetTargetCpuFromHost(), batches);
  text.Add("| kernel | zelto ns | zelto, CPU set ns | clang ns | zelto / clang | zelto with CPU / "
           "clang | results |\n|---|---|---|---|---|---|---|\n");
  for (int k = 0; k < kKernelCount; ++k) {
    const KernelIndex kernel = static_cast<KernelIndex>(k);
    std::vector<double> times[kBuilds], ratio, ratioCpu;
    for (int batch = 0; batch < batches; ++batch) {
      double t[kBuilds];
      for (int i = 0; i < kBuilds; ++i) {
        // Rotates the starting build, so batch 1 runs 1, 2, 0. No build always goes first, and
        // times are stored by build, not by turn.
        const int build = (batch + i) % kBuilds;
        t[build] = TimeBatch(builds[build], kernel, in);
      }
      for (int build = 0; build < kBuilds; ++build)
        times[build].push_back(t[build]);
      // Dividing within a batch lets slow changes in machine speed largely cancel out.
      ratio.push_back(t[0] / t[2]);
      ratioCpu.push_back(t[1] / t[2]);
    }
    // Clang's value is the reference. The tolerance is relative above 1 and absolute below, and a
    // NaN fails the comparison and is reported as DIFFERENT.
    const float expected = Result(builds[2], kernel, in);
    bool same = true;
    for (int build = 0; build < 2; ++build)
      same = same && std::fabs(Result(builds[build], kernel, in) - expected) <=
                         1e-4f * std::max(1.0f, std::fabs(expected));
    text.Add("| %s | %s | %s | %s | **%s** | %s | %s |\n", kKernelNames[k],
             MedianAndSpread(times[0], "%.1f").c_str(), MedianAndSpread(times[1], "%.1f").c_str(),
             MedianAndSpread(times[2], "%.1f").c_str(), MedianAndSpread(ratio, "%.2f").c_str(),
             MedianAndSpread(ratioCpu, "%.2f").c_str(), same ? "equal" : "DIFFERENT");
  }
  return text.str();
}

} // namespace

void RunTimeReport(int batches, const std::string &reportPath) {
  char directory[] = "/tmp/zelto-bench-XXXXXX";
  if (!mkdtemp(directory)) {
    std::fprintf(stderr, "cannot create a scratch directory\n");
    std::exit(2);
  }
  int channel[2];
  if (pipe(channel) != 0)
    std::exit(2);
  // Text still buffered at the fork would be copied into the child, and could be printed twice if
  // the child leaves through exit.
  std::fflush(stdout);
  // Linking resets LLVM's options, so the kernels are built and timed in a child.
  pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    const std::string text = Measure(directory, batches);
    const bool written =
        write(channel[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // _exit skips the exit handlers and stream buffers inherited from the parent.
    _exit(written ? 0 : 3);
  }
  // While the parent holds a write end, read would never report the end of the data.
  close(channel[1]);
  std::string text;
  char buffer[4096];
  // Reads until the child closes its end, and only then waits for it. In the other order, a child
  // blocked on a full pipe would never exit.
  for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<size_t>(got));
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // Removed before the status is checked, so a failed child leaves no files behind either.
  std::system((std::string("rm -rf ") + directory).c_str());
  // A child killed by a signal counts as failed, like one with a non-zero exit code.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "kernel benchmark failed\n");
    std::exit(2);
  }
  std::printf("%s\n", text.c_str());
  if (!reportPath.empty())
    ReplaceReportSection(reportPath, "run-time", text + "\n" + MachineLine());
}

} // namespace zelto_bench
