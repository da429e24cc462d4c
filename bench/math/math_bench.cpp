// Elements per second of each single-precision routine on SSE4 (4 lanes), AVX2 (8 lanes) and
// the scalar routines, for this module's routine and native SLEEF 3.5.1's of the same name;
// a table of the ratios follows the benchmark output. Needs an AVX2 host.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "routine_table.h"

namespace {

typedef float v4 __attribute__((vector_size(16)));
typedef float v8 __attribute__((vector_size(32)));
struct p4 { v4 x, y; };
struct p8 { v8 x, y; };
struct p1 { float x, y; };

constexpr int kN = 1024;
struct Data {
  alignas(32) float a[kN], b[kN], out[kN], out2[kN];
};

// Arguments where the routine does real work (its main range).
void Fill(Data &d, const std::string &op) {
  std::mt19937 rng(1);
  double lo = -10, hi = 10, lo2 = -10, hi2 = 10;
  if (op == "log" || op == "log2" || op == "log10" || op == "sqrt" || op == "lgamma" || op == "tgamma") lo = 0.01, hi = 30;
  if (op == "pow" || op == "fastpow") lo = 0.01, hi = 10, lo2 = -5, hi2 = 5;
  if (op == "asin" || op == "acos" || op == "atanh") lo = -0.99, hi = 0.99;
  if (op == "acosh") lo = 1, hi = 30;
  if (op == "log1p") lo = -0.9, hi = 10;
  std::uniform_real_distribution<float> u(lo, hi), u2(lo2, hi2);
  for (int i = 0; i < kN; i++) d.a[i] = u(rng), d.b[i] = u2(rng);
}

template <class V, class P, int L>
void Run(benchmark::State &st, void *fn, Shape shape, Data &d) {
  for (auto _ : st) {
    for (int i = 0; i < kN; i += L) {
      V x, y;
      __builtin_memcpy(&x, d.a + i, sizeof x);
      __builtin_memcpy(&y, d.b + i, sizeof y);
      switch (shape) {
      case F_F: { V r = ((V(*)(V))fn)(x); __builtin_memcpy(d.out + i, &r, sizeof r); break; }
      case F_FF: { V r = ((V(*)(V, V))fn)(x, y); __builtin_memcpy(d.out + i, &r, sizeof r); break; }
      case F_FFF: { V r = ((V(*)(V, V, V))fn)(x, y, y); __builtin_memcpy(d.out + i, &r, sizeof r); break; }
      case PAIR_F: { P r = ((P(*)(V))fn)(x); __builtin_memcpy(d.out + i, &r.x, sizeof r.x); __builtin_memcpy(d.out2 + i, &r.y, sizeof r.y); break; }
      default: break;
      }
    }
    benchmark::DoNotOptimize(d.out);
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * kN);
}

struct Isa {
  const char *name, *suffix, *type;
  int lanes;
};
const Isa kIsas[] = {{"sse4", "sse4", "f4", 4}, {"avx2", "avx2", "f8", 8}, {"scalar", "", "f", 1}};

std::string Name(const Routine &r, const Isa &isa) {
  std::string n = std::string("Sleef_") + r.op + isa.type;
  if (*r.acc) return n + "_" + r.acc + isa.suffix;
  return n + (*isa.suffix ? "_" : "") + isa.suffix;
}

std::map<std::string, double> rates; // "<routine>/<isa>/<impl>" -> items per second

class Collector : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run> &runs) override {
    for (auto &r : runs) {
      auto it = r.counters.find("items_per_second");
      // the best of the repetitions: the machine may be shared
      if (it != r.counters.end() && r.run_type == Run::RT_Iteration)
        rates[r.run_name.function_name] = std::max(rates[r.run_name.function_name], (double)it->second);
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

} // namespace

int main(int argc, char **argv) {
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) {
    printf("skipped: the host lacks AVX2/FMA\n");
    return 0;
  }
  void *ours = dlopen(ZM_HOST_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  void *sleef = dlopen("libsleef.so.3", RTLD_NOW | RTLD_LOCAL);
  if (!ours || !sleef) {
    printf("cannot load %s\n", ours ? "libsleef.so.3" : ZM_HOST_LIBRARY);
    return 1;
  }
  static std::vector<Data> data(sizeof kRoutines / sizeof kRoutines[0]);
  std::vector<std::string> rows;
  for (size_t k = 0; k < sizeof kRoutines / sizeof kRoutines[0]; k++) {
    const Routine &r = kRoutines[k];
    if (r.shape == I_F || r.shape == F_FI) continue; // SLEEF's integer vectors differ
    Fill(data[k], r.op);
    for (const Isa &isa : kIsas) {
      std::string sym = Name(r, isa);
      for (auto [impl, h] : {std::pair{"zelto", ours}, {"sleef", sleef}}) {
        void *fn = dlsym(h, sym.c_str());
        if (!fn) continue;
        std::string bn = std::string(r.op) + (*r.acc ? "_" : "") + r.acc + "/" + isa.name + "/" + impl;
        Data *d = &data[k];
        Shape shape = r.shape;
        int lanes = isa.lanes;
        benchmark::RegisterBenchmark(bn.c_str(), [=](benchmark::State &st) {
          if (lanes == 4) Run<v4, p4, 4>(st, fn, shape, *d);
          else if (lanes == 8) Run<v8, p8, 8>(st, fn, shape, *d);
          else Run<float, p1, 1>(st, fn, shape, *d);
        })->MinTime(0.05);
      }
      rows.push_back(std::string(r.op) + (*r.acc ? "_" : "") + r.acc + "/" + isa.name);
    }
  }
  benchmark::Initialize(&argc, argv);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  printf("\n%-24s %14s %14s %8s\n", "routine/isa", "zelto Melem/s", "SLEEF Melem/s", "ratio");
  for (auto &row : rows) {
    auto z = rates.find(row + "/zelto"), s = rates.find(row + "/sleef");
    if (z == rates.end()) continue;
    if (s == rates.end()) printf("%-24s %14.1f %14s %8s\n", row.c_str(), z->second / 1e6, "-", "-");
    else printf("%-24s %14.1f %14.1f %8.2f\n", row.c_str(), z->second / 1e6, s->second / 1e6, z->second / s->second);
  }
  return 0;
}
