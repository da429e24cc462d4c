// Elements per second of each routine for this module's routine and native SLEEF 3.5.1's of
// the same name: single precision on SSE4 (4 lanes), AVX2 (8 lanes) and the scalar
// routines; double precision on SSE4 (2 lanes), AVX2 (4 lanes), AVX2 with 2 lanes
// ("avx2128") and the scalar routines. A table of the ratios follows the benchmark output.
// Needs an AVX2 host.
//
//   zelto_math_bench [--precision single|double] [--only op,op...] [benchmark options]
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "routine_table.h"

namespace {

constexpr int kN = 1024;
template <class T> struct Data {
  alignas(32) T a[kN], b[kN], out[kN], out2[kN];
};

// Arguments where the routine does real work (its main range).
template <class T> void Fill(Data<T> &d, const std::string &op) {
  std::mt19937 rng(1);
  double lo = -10, hi = 10, lo2 = -10, hi2 = 10;
  if (op == "log" || op == "log2" || op == "log10" || op == "sqrt" || op == "lgamma" || op == "tgamma") lo = 0.01, hi = 30;
  if (op == "pow" || op == "fastpow") lo = 0.01, hi = 10, lo2 = -5, hi2 = 5;
  if (op == "asin" || op == "acos" || op == "atanh") lo = -0.99, hi = 0.99;
  if (op == "acosh") lo = 1, hi = 30;
  if (op == "log1p") lo = -0.9, hi = 10;
  std::uniform_real_distribution<double> u(lo, hi), u2(lo2, hi2);
  for (int i = 0; i < kN; i++) d.a[i] = (T)u(rng), d.b[i] = (T)u2(rng);
}

template <class T, int L> struct Vec {
  typedef T type __attribute__((vector_size(sizeof(T) * L)));
};
template <class T> struct Vec<T, 1> {
  typedef T type;
};

template <class T, int L>
void Run(benchmark::State &st, void *fn, Shape shape, Data<T> &d) {
  typedef typename Vec<T, L>::type V;
  struct P { V x, y; };
  for (auto _ : st) {
    for (int i = 0; i < kN; i += L) {
      V x, y;
      memcpy(&x, d.a + i, sizeof x);
      memcpy(&y, d.b + i, sizeof y);
      switch (shape) {
      case F_F: { V r = ((V(*)(V))fn)(x); memcpy(d.out + i, &r, sizeof r); break; }
      case F_FF: { V r = ((V(*)(V, V))fn)(x, y); memcpy(d.out + i, &r, sizeof r); break; }
      case F_FFF: { V r = ((V(*)(V, V, V))fn)(x, y, y); memcpy(d.out + i, &r, sizeof r); break; }
      case PAIR_F: { P r = ((P(*)(V))fn)(x); memcpy(d.out + i, &r.x, sizeof r.x); memcpy(d.out2 + i, &r.y, sizeof r.y); break; }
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
const Isa kIsasSp[] = {{"sse4", "sse4", "f4", 4}, {"avx2", "avx2", "f8", 8}, {"scalar", "", "f", 1}};
const Isa kIsasDp[] = {{"sse4", "sse4", "d2", 2}, {"avx2", "avx2", "d4", 4}, {"avx2128", "avx2128", "d2", 2},
                       {"scalar", "", "", 1}};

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

void *ours, *sleef;
std::vector<std::string> rows;
std::string only;

template <class T>
void Register(const char *prec, const Routine *routines, size_t count, const Isa *isas, size_t nisas) {
  static std::vector<Data<T>> data;
  data.resize(count);
  for (size_t k = 0; k < count; k++) {
    const Routine &r = routines[k];
    if (r.shape == I_F || r.shape == F_FI) continue; // SLEEF's integer vectors differ
    if (!only.empty() && only.find("," + std::string(r.op) + ",") == std::string::npos) continue;
    Fill(data[k], r.op);
    for (size_t i = 0; i < nisas; i++) {
      const Isa &isa = isas[i];
      std::string sym = Name(r, isa);
      std::string row = std::string(prec) + "/" + r.op + (*r.acc ? "_" : "") + r.acc + "/" + isa.name;
      for (auto [impl, h] : {std::pair{"zelto", ours}, {"sleef", sleef}}) {
        void *fn = dlsym(h, sym.c_str());
        if (!fn) continue;
        Data<T> *d = &data[k];
        Shape shape = r.shape;
        int lanes = isa.lanes;
        benchmark::RegisterBenchmark((row + "/" + impl).c_str(), [=](benchmark::State &st) {
          if (lanes == 8) Run<T, 8>(st, fn, shape, *d);
          else if (lanes == 4) Run<T, 4>(st, fn, shape, *d);
          else if (lanes == 2) Run<T, 2>(st, fn, shape, *d);
          else Run<T, 1>(st, fn, shape, *d);
        })->MinTime(0.05);
      }
      rows.push_back(row);
    }
  }
}

} // namespace

int main(int argc, char **argv) {
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) {
    printf("skipped: the host lacks AVX2/FMA\n");
    return 0;
  }
  std::string precision;
  std::vector<char *> rest = {argv[0]};
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--precision") && i + 1 < argc) precision = argv[++i];
    else if (!strcmp(argv[i], "--only") && i + 1 < argc) only = "," + std::string(argv[++i]) + ",";
    else rest.push_back(argv[i]);
  }
  ours = dlopen(ZM_HOST_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  sleef = dlopen("libsleef.so.3", RTLD_NOW | RTLD_LOCAL);
  if (!ours || !sleef) {
    printf("cannot load %s\n", ours ? "libsleef.so.3" : ZM_HOST_LIBRARY);
    return 1;
  }
  if (precision != "double")
    Register<float>("f", kRoutines, sizeof kRoutines / sizeof kRoutines[0], kIsasSp, 3);
  if (precision != "single")
    Register<double>("d", kRoutinesDp, sizeof kRoutinesDp / sizeof kRoutinesDp[0], kIsasDp, 4);
  int n = (int)rest.size();
  benchmark::Initialize(&n, rest.data());
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  printf("\n%-26s %14s %14s %8s\n", "routine/isa", "zelto Melem/s", "SLEEF Melem/s", "ratio");
  for (auto &row : rows) {
    auto z = rates.find(row + "/zelto"), s = rates.find(row + "/sleef");
    if (z == rates.end()) continue;
    if (s == rates.end()) printf("%-26s %14.1f %14s %8s\n", row.c_str(), z->second / 1e6, "-", "-");
    else printf("%-26s %14.1f %14.1f %8.2f\n", row.c_str(), z->second / 1e6, s->second / 1e6, z->second / s->second);
  }
  return 0;
}
