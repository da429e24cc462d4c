// The system's memcpy, memset and memcmp loop functions (16-byte chunks as on the SSE codes,
// 32-byte chunks as on the AVX codes) against the C library's at sizes from 16 bytes to 1 MiB.
// The module is built through the C interface, optimised at level 2 and compiled in process;
// a table of the time ratios (the system's over the C library's) follows the output. The
// 32-byte forms run only on a host with AVX2.
#include "zelto.h"

#include <benchmark/benchmark.h>
#include <cpuid.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using Copy = void (*)(void *, const void *, uint64_t);
using Set = void (*)(void *, uint8_t, uint64_t);
using Compare = int32_t (*)(const void *, const void *, uint64_t);

struct Functions {
  Copy copy = nullptr;
  Set set = nullptr;
  Compare compare = nullptr;
};

enum : uint32_t { kVoid = 0, kI8 = 9, kI32 = 11, kI64 = 12, kPtr = 17 };

bool HostHasAvx2() {
  unsigned a, b, c, d;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d) || !((b >> 5) & 1))
    return false;
  __get_cpuid(1, &a, &b, &c, &d);
  return (c >> 28) & 1;
}

// copy(d, s, n), set(d, v, n) and cmp(a, b, n) for the CPU code (4: 16-byte chunks, 6: 32).
Functions Compile(int32_t cpu) {
  static ZeltoContext context = zelto_CreateContext();
  ZeltoTargetMachine machine =
      zelto_CreateTargetMachine(2, "", cpu, /*forJit=*/true, 0, 0, 2, 0, 0, false);
  ZeltoModule module = zelto_BeginModule(context, "memory");
  zelto_SetTargetMachineForModule(module, machine);
  ZeltoType ptr = zelto_GetBuiltinType(context, kPtr), i64 = zelto_GetBuiltinType(context, kI64);
  auto build = [&](const char *name, ZeltoType result, ZeltoType second, int operation) {
    ZeltoFunctionDeclBuilder decl = zelto_BeginFunction(module, result, 0, name);
    for (ZeltoType parameter : {ptr, second, i64})
      zelto_AddFunctionParameter(decl, parameter, "", false, 0, 0);
    ZeltoValue function = zelto_EndFunction(decl);
    zelto_SetFunctionLinkage(function, 0);
    ZeltoFunctionBodyBuilder body = zelto_BeginFunctionBody(function, nullptr);
    ZeltoValue a = zelto_LoadArgument(body, 0), b = zelto_LoadArgument(body, 1),
               n = zelto_LoadArgument(body, 2), r = nullptr;
    if (operation == 0)
      zelto_Memcpy(body, a, b, n, 1, false);
    else if (operation == 1)
      zelto_Memset(body, a, b, n, 1, false);
    else
      r = zelto_Memcmp(body, a, b, n);
    zelto_Return(body, r);
    zelto_EndFunctionBody(body);
  };
  build("copy", zelto_GetBuiltinType(context, kVoid), ptr, 0);
  build("set", zelto_GetBuiltinType(context, kVoid), zelto_GetBuiltinType(context, kI8), 1);
  build("cmp", zelto_GetBuiltinType(context, kI32), ptr, 2);
  zelto_EndModule(module);
  zelto_OptimizeModule(module, machine, nullptr, nullptr, 2, false, 0);
  zelto_FinalizeModule(module, machine);
  ZeltoJit jit = zelto_CreateJIT(context, machine);
  zelto_JITRegisterModule(jit, module);
  Functions f;
  f.copy = reinterpret_cast<Copy>(zelto_JITCompileFunction(jit, module, "copy", nullptr));
  f.set = reinterpret_cast<Set>(zelto_JITCompileFunction(jit, module, "set", nullptr));
  f.compare = reinterpret_cast<Compare>(zelto_JITCompileFunction(jit, module, "cmp", nullptr));
  return f; // the engine lives as long as the program
}

struct Buffers {
  std::vector<uint8_t> a, b;
  explicit Buffers(size_t size) : a(size + 64), b(size + 64) {
    for (size_t i = 0; i < a.size(); ++i)
      a[i] = b[i] = static_cast<uint8_t>(i * 131 + 7);
  }
};

// The C library's, reached through pointers so that the compiler does not expand them.
Copy volatile libcCopy = [](void *d, const void *s, uint64_t n) { std::memcpy(d, s, n); };
Set volatile libcSet = [](void *d, uint8_t v, uint64_t n) { std::memset(d, v, n); };
Compare volatile libcCompare = [](const void *a, const void *b, uint64_t n) {
  return static_cast<int32_t>(std::memcmp(a, b, n));
};

void RunCopy(benchmark::State &state, Copy copy) {
  const size_t size = static_cast<size_t>(state.range(0));
  Buffers buffers(size);
  for (auto _ : state) {
    copy(buffers.a.data(), buffers.b.data(), size);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
void RunSet(benchmark::State &state, Set set) {
  const size_t size = static_cast<size_t>(state.range(0));
  Buffers buffers(size);
  for (auto _ : state) {
    set(buffers.a.data(), 0x5C, size);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
// Equal buffers: every byte is compared.
void RunCompare(benchmark::State &state, Compare compare) {
  const size_t size = static_cast<size_t>(state.range(0));
  Buffers buffers(size);
  for (auto _ : state)
    benchmark::DoNotOptimize(compare(buffers.a.data(), buffers.b.data(), size));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

// Time per iteration of every benchmark, by name, for the ratio table.
class Collector : public benchmark::ConsoleReporter {
public:
  std::map<std::string, double> times;
  void ReportRuns(const std::vector<Run> &runs) override {
    // With repetitions, the median stands for the runs.
    for (const Run &run : runs)
      if (run.run_type != Run::RT_Aggregate || run.aggregate_name == "median")
        times[run.run_name.str()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

} // namespace

int main(int argc, char **argv) {
  std::vector<std::pair<std::string, Functions>> forms = {{"zelto16", Compile(4)}};
  if (HostHasAvx2())
    forms.push_back({"zelto32", Compile(6)});
  Functions libc{libcCopy, libcSet, libcCompare};
  forms.push_back({"libc", libc});
  const std::vector<int64_t> sizes = {16, 64, 256, 1024, 4096, 16384, 65536, 262144, 1 << 20};
  for (const auto &[name, f] : forms) {
    for (int64_t size : sizes) {
      benchmark::RegisterBenchmark(("memcpy/" + name).c_str(), RunCopy, f.copy)->Arg(size);
      benchmark::RegisterBenchmark(("memset/" + name).c_str(), RunSet, f.set)->Arg(size);
      benchmark::RegisterBenchmark(("memcmp/" + name).c_str(), RunCompare, f.compare)->Arg(size);
    }
  }
  benchmark::Initialize(&argc, argv);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);

  std::printf("\nTime of the system's function over the C library's (below 1: faster)\n");
  std::printf("%-10s %-8s", "function", "form");
  for (int64_t size : sizes)
    std::printf(" %8lld", static_cast<long long>(size));
  std::printf("\n");
  for (const char *function : {"memcpy", "memset", "memcmp"})
    for (const auto &[name, f] : forms) {
      if (name == "libc")
        continue;
      std::printf("%-10s %-8s", function, name.c_str());
      for (int64_t size : sizes) {
        const std::string suffix = "/" + std::to_string(size);
        auto ours = collector.times.find(std::string(function) + "/" + name + suffix);
        auto theirs = collector.times.find(std::string(function) + "/libc" + suffix);
        if (ours == collector.times.end() || theirs == collector.times.end())
          std::printf(" %8s", "-");
        else
          std::printf(" %8.2f", ours->second / theirs->second);
      }
      std::printf("\n");
    }
  return 0;
}
