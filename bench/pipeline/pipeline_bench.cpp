// Compile-time and run-time benchmark of the optimisation pipeline.
//
// The first half compiles a fixed set of modules (generated through the interface, and IR files
// compiled from C at -O0) with zelto_OptimizeModule and with LLVM's stock per-module pipeline
// at O2 and O3, each followed by the same object emission, and reports the time ratio and the
// peak memory of each configuration. Every run happens in its own child process so that its
// peak resident size is its own.
//
// The second half times dot product, saxpy and a small matrix multiply built through the
// interface and optimised at level 3, against the same kernels in C compiled by clang -O3.
#include "generated_modules.h"
#include "stock_pipeline.h"
#include "codegen/target_machine.h"
#include "zelto.h"

#include <llvm/IR/Module.h>

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kGeneratedModules = 4;
constexpr int kFunctionsPerModule = 100;
constexpr int kRepeats = 5;
const char *const kIrFiles[] = {"sha256.ll", "lz_codec.ll", "interpreter.ll"};

enum class WorkloadSet { Generated, IrFiles };
enum class Pipeline { None, Zelto, Stock };

const char *Name(WorkloadSet set) {
  return set == WorkloadSet::Generated ? "generated" : "IR files";
}

struct Sink {
  std::string bytes;
  static void Write(void *user, const char *data, size_t size) {
    static_cast<Sink *>(user)->bytes.append(data, size);
  }
  static void PositionedWrite(void *user, const char *data, size_t size, uint64_t offset) {
    std::string &bytes = static_cast<Sink *>(user)->bytes;
    if (offset + size <= bytes.size())
      std::memcpy(&bytes[offset], data, size);
  }
};

void IgnoreMessage(void *, const char *, size_t) {}
void IgnoreRemark(void *, int32_t, int32_t, const char *, uint64_t, const char *, uint64_t) {}

std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// x86-64 Linux for this host's CPU code, ahead of time, ELF.
ZeltoTargetMachine HostMachine(int32_t level) {
  return zelto_CreateTargetMachine(2, "", zelto_GetTargetCpuFromHost(), false, 0, 0, level, 0, 0,
                                   false);
}

std::vector<ZeltoModule> LoadWorkload(ZeltoContext context, ZeltoTargetMachine machine,
                                      WorkloadSet set) {
  std::vector<ZeltoModule> modules;
  if (set == WorkloadSet::Generated) {
    for (int i = 0; i < kGeneratedModules; ++i) {
      std::string name = "generated" + std::to_string(i);
      modules.push_back(zelto_bench::BuildGeneratedModule(context, name.c_str(),
                                                          kFunctionsPerModule));
    }
  } else {
    for (const char *file : kIrFiles) {
      std::string text = ReadFile(std::string(ZELTO_BENCH_INPUTS) + "/" + file);
      ZeltoModule module =
          zelto_ReadModule(context, text.data(), text.size(), nullptr, IgnoreMessage);
      if (!module) {
        std::fprintf(stderr, "cannot read %s\n", file);
        std::exit(2);
      }
      modules.push_back(module);
    }
  }
  for (ZeltoModule module : modules)
    zelto_SetTargetMachineForModule(module, machine);
  return modules;
}

struct RunResult {
  double seconds = 0;
  uint64_t objectBytes = 0;
  uint64_t functions = 0;
};

// One configuration in this (child) process.
RunResult RunConfiguration(WorkloadSet set, Pipeline pipeline, int32_t level) {
  ZeltoContext context = zelto_CreateContext();
  ZeltoTargetMachine machine = HostMachine(level);
  std::vector<ZeltoModule> modules = LoadWorkload(context, machine, set);
  RunResult result;
  for (ZeltoModule module : modules)
    result.functions += reinterpret_cast<llvm::Module *>(module)->size();
  if (pipeline == Pipeline::None)
    return result;

  llvm::TargetMachine *targetMachine =
      reinterpret_cast<zelto::TargetMachineRecord *>(machine)->targetMachine;
  const Clock::time_point start = Clock::now();
  for (ZeltoModule module : modules) {
    if (pipeline == Pipeline::Zelto)
      zelto_OptimizeModule(module, machine, nullptr, IgnoreRemark, static_cast<uint32_t>(level),
                           false, 0);
    else
      zelto_bench::RunStockPipeline(*reinterpret_cast<llvm::Module *>(module), targetMachine,
                                    level);
    Sink object;
    zelto_WriteModuleObjectToMemory(machine, module, &object, Sink::Write, Sink::PositionedWrite);
    result.objectBytes += object.bytes.size();
  }
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // The process ends right after; the modules and the context go with it.
  return result;
}

struct Measurement {
  double seconds = 1e30;   // best of the repeats
  long peakKiB = 0;        // largest peak resident size of the repeats
  uint64_t objectBytes = 0;
  uint64_t functions = 0;
};

Measurement Measure(WorkloadSet set, Pipeline pipeline, int32_t level, int repeats) {
  Measurement measurement;
  for (int run = 0; run < repeats; ++run) {
    int channel[2];
    if (pipe(channel) != 0)
      std::exit(2);
    std::fflush(stdout);
    pid_t child = fork();
    if (child == 0) {
      close(channel[0]);
      RunResult result = RunConfiguration(set, pipeline, level);
      ssize_t written = write(channel[1], &result, sizeof result);
      _exit(written == sizeof result ? 0 : 3);
    }
    close(channel[1]);
    RunResult result;
    ssize_t got = read(channel[0], &result, sizeof result);
    close(channel[0]);
    int status = 0;
    struct rusage usage {};
    wait4(child, &status, 0, &usage);
    if (got != sizeof result || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "benchmark child failed (%s, level %d)\n", Name(set), level);
      std::exit(2);
    }
    measurement.seconds = std::min(measurement.seconds, result.seconds);
    measurement.peakKiB = std::max(measurement.peakKiB, usage.ru_maxrss);
    measurement.objectBytes = result.objectBytes;
    measurement.functions = result.functions;
  }
  return measurement;
}

void CompileTimeReport() {
  std::printf("Compile time: optimisation + object emission, best of %d runs; peak RSS of the\n"
              "run's process (the baseline builds the modules and compiles nothing)\n\n",
              kRepeats);
  std::printf("%-10s %5s %6s | %9s %9s %6s | %9s %9s %9s | %9s %9s\n", "modules", "funcs", "level",
              "zelto s", "stock s", "ratio", "zelto MiB", "stock MiB", "base MiB", "zelto KiB",
              "stock KiB");
  for (WorkloadSet set : {WorkloadSet::Generated, WorkloadSet::IrFiles}) {
    Measurement baseline = Measure(set, Pipeline::None, 2, 1);
    for (int32_t level : {2, 3}) {
      Measurement zelto = Measure(set, Pipeline::Zelto, level, kRepeats);
      Measurement stock = Measure(set, Pipeline::Stock, level, kRepeats);
      std::printf("%-10s %5llu %6s | %9.3f %9.3f %6.2f | %9.1f %9.1f %9.1f | %9.1f %9.1f\n",
                  Name(set), static_cast<unsigned long long>(zelto.functions),
                  level == 2 ? "O2" : "O3", zelto.seconds, stock.seconds,
                  zelto.seconds / stock.seconds, zelto.peakKiB / 1024.0, stock.peakKiB / 1024.0,
                  baseline.peakKiB / 1024.0, zelto.objectBytes / 1024.0,
                  stock.objectBytes / 1024.0);
    }
  }
  std::printf("\n");
}

// ---- Run time of the generated code ----

using DotFunction = float (*)(const float *, const float *, int64_t);
using SaxpyFunction = void (*)(float *, const float *, float, int64_t);
using MatmulFunction = void (*)(float *, const float *, const float *, int64_t);

struct Kernels {
  DotFunction dot;
  SaxpyFunction saxpy;
  MatmulFunction matmul;
};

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

// The flags that give clang the instruction set of the TargetCpu code.
const char *ClangCpuFlags(int32_t cpu) {
  switch (cpu) {
  case 6: return "-mavx2 -mfma -mf16c -mbmi -mbmi2 -mavx -mcrc32 -mpopcnt -msse4.2";
  case 5: return "-mavx -mcrc32 -mpopcnt -msse4.2";
  case 4: return "-mcrc32 -mpopcnt -msse4.2";
  default: return "";
  }
}

std::string BuildZeltoKernels(const std::string &directory) {
  ZeltoContext context = zelto_CreateContext();
  ZeltoTargetMachine machine = HostMachine(3);
  ZeltoModule module = zelto_bench::BuildKernelModule(context);
  zelto_SetTargetMachineForModule(module, machine);
  zelto_OptimizeModule(module, machine, nullptr, IgnoreRemark, 3, false, 0);
  zelto_FinalizeModule(module, machine);
  Sink object;
  zelto_WriteModuleObjectToMemory(machine, module, &object, Sink::Write, Sink::PositionedWrite);
  const std::string objectPath = directory + "/kernels-zelto.o";
  const std::string libraryPath = directory + "/libkernels-zelto.so";
  std::ofstream(objectPath, std::ios::binary) << object.bytes;
  const char *argv[] = {"lld", "ignored", "ld.lld", "-shared", "-o", libraryPath.c_str(),
                        objectPath.c_str()};
  if (zelto_Link(7, argv, nullptr, IgnoreMessage) != 0) {
    std::fprintf(stderr, "linking the kernels failed\n");
    std::exit(2);
  }
  return libraryPath;
}

std::string BuildClangKernels(const std::string &directory) {
  const std::string libraryPath = directory + "/libkernels-clang.so";
  const std::string command = std::string(ZELTO_BENCH_CLANG) + " -O3 -ffp-contract=off " +
                              ClangCpuFlags(zelto_GetTargetCpuFromHost()) +
                              " -fPIC -shared -o " + libraryPath + " " + ZELTO_BENCH_SOURCE_DIR +
                              "/kernels.c";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(2);
  }
  return libraryPath;
}

// Nanoseconds per call, best of several timed batches.
template <typename Call> double TimeCalls(int callsPerBatch, Call call) {
  double best = 1e30;
  for (int batch = 0; batch < 7; ++batch) {
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < callsPerBatch; ++i)
      call();
    best = std::min(best, std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
                              callsPerBatch);
  }
  return best;
}

struct KernelTimes {
  double dot, saxpy, matmul;
  float dotValue, saxpyValue, matmulValue;
};

KernelTimes TimeKernels(const Kernels &kernels) {
  constexpr int64_t kVector = 4096, kMatrix = 32;
  std::vector<float> a(kVector), b(kVector), y(kVector);
  for (int64_t i = 0; i < kVector; ++i) {
    a[i] = static_cast<float>(i % 17) * 0.25f;
    b[i] = static_cast<float>(i % 13) * 0.5f;
  }
  std::vector<float> ma(kMatrix * kMatrix), mb(kMatrix * kMatrix), mc(kMatrix * kMatrix);
  for (int64_t i = 0; i < kMatrix * kMatrix; ++i) {
    ma[i] = static_cast<float>(i % 7) - 3.0f;
    mb[i] = static_cast<float>(i % 5) * 0.5f;
  }
  KernelTimes times{};
  volatile float sink = 0;
  times.dot = TimeCalls(20000, [&] { sink = sink + kernels.dot(a.data(), b.data(), kVector); });
  times.dotValue = kernels.dot(a.data(), b.data(), kVector);
  std::fill(y.begin(), y.end(), 0.0f);
  times.saxpy = TimeCalls(20000, [&] { kernels.saxpy(y.data(), a.data(), 1e-6f, kVector); });
  std::fill(y.begin(), y.end(), 1.0f);
  kernels.saxpy(y.data(), a.data(), 2.0f, kVector);
  times.saxpyValue = y[kVector - 1];
  times.matmul = TimeCalls(2000, [&] { kernels.matmul(mc.data(), ma.data(), mb.data(), kMatrix); });
  times.matmulValue = mc[kMatrix * kMatrix - 1];
  return times;
}

void RunTimeReport() {
  char directory[] = "/tmp/zelto-bench-XXXXXX";
  if (!mkdtemp(directory)) {
    std::fprintf(stderr, "cannot create a scratch directory\n");
    std::exit(2);
  }
  std::fflush(stdout);
  // Linking ends with LLVM's shutdown, so the kernels are built and timed in a child.
  pid_t child = fork();
  if (child == 0) {
    Kernels zelto = Open(BuildZeltoKernels(directory));
    Kernels clang = Open(BuildClangKernels(directory));
    KernelTimes z = TimeKernels(zelto);
    KernelTimes c = TimeKernels(clang);
    std::printf("Run time of the generated code: ns per call, best of 7 batches "
                "(zelto level 3 vs clang-22 -O3 -ffp-contract=off, CPU code %d)\n\n",
                zelto_GetTargetCpuFromHost());
    std::printf("%-22s %12s %12s %7s  %s\n", "kernel", "zelto ns", "clang ns", "ratio",
                "results");
    auto row = [](const char *name, double zt, double ct, float zv, float cv) {
      const bool same = std::fabs(zv - cv) <= 1e-4f * std::max(1.0f, std::fabs(cv));
      std::printf("%-22s %12.1f %12.1f %7.2f  %s\n", name, zt, ct, zt / ct,
                  same ? "equal" : "DIFFERENT");
    };
    row("dot (4096)", z.dot, c.dot, z.dotValue, c.dotValue);
    row("saxpy (4096)", z.saxpy, c.saxpy, z.saxpyValue, c.saxpyValue);
    row("matmul (32x32)", z.matmul, c.matmul, z.matmulValue, c.matmulValue);
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  std::system((std::string("rm -rf ") + directory).c_str());
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "kernel benchmark failed\n");
    std::exit(2);
  }
}

} // namespace

int main(int argc, char **argv) {
  const bool compileOnly = argc > 1 && std::strcmp(argv[1], "--compile-only") == 0;
  const bool runOnly = argc > 1 && std::strcmp(argv[1], "--run-only") == 0;
  std::printf("zelto %#x on LLVM %d, host CPU code %d\n\n", zelto_GetVersion(),
              zelto_GetLLVMMajorVersion(), zelto_GetTargetCpuFromHost());
  if (!runOnly)
    CompileTimeReport();
  if (!compileOnly)
    RunTimeReport();
  return 0;
}
