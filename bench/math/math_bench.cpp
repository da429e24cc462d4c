// Throughput of the shared module's routines against native SLEEF 3.5.1, like with like: each
// routine against SLEEF's routine of the same accuracy class and instruction set (single
// precision: 4-lane SSE4, 8-lane AVX2; double: 2-lane SSE4, 4-lane AVX2, 2-lane AVX2), and the
// scalar routines against SLEEF's scalar routines
// built for FMA where the host has FMA (its plain C ones where it has not). Then the routines
// as generated code calls them (generated_calls.cpp). Each pair is timed in interleaved rounds
// and the ratio is the median of the rounds' ratios. Needs an AVX2 host.
//
//   zelto_math_bench [--rounds N] [--filter TEXT] [--precision single|double]
//                    [--report docs/performance.md]
#include "generated_calls.h"
#include "math_timing.h"

#include "common/report_section.h"
#include "common/statistics.h"
#include "routine_table.h"

#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace zelto_bench;

struct Isa {
  const char *name, *suffix, *type;
  int lanes;
  bool sleefFma; // scalar: against SLEEF's FMA build (else its plain C build)
};
// The module has one scalar build, portable C without FMA: it is compared with both of SLEEF's.
const Isa kIsasSp[] = {{"sse4", "sse4", "f4", 4, false},
                       {"avx2", "avx2", "f8", 8, false},
                       {"scalar", "", "f", 1, true},
                       {"scalar-nofma", "", "f", 1, false}};
const Isa kIsasDp[] = {{"sse4", "sse4", "d2", 2, false},
                       {"avx2", "avx2", "d4", 4, false},
                       {"avx2128", "avx2128", "d2", 2, false},
                       {"scalar", "", "", 1, true},
                       {"scalar-nofma", "", "", 1, false}};

std::string OurName(const Routine &r, const Isa &isa) {
  std::string n = std::string("Sleef_") + r.op + isa.type;
  if (*r.acc)
    return n + "_" + r.acc + isa.suffix;
  return n + (*isa.suffix ? "_" : "") + isa.suffix;
}

// SLEEF's routine of the same class: the same name for the vector routines; for the scalar
// ones its "purecfma" build (with FMA) or "purec" build, which the plain name does not choose.
std::string SleefName(const Routine &r, const Isa &isa, bool single) {
  if (isa.lanes > 1)
    return OurName(r, isa);
  return std::string("Sleef_") + r.op + (single ? "f1_" : "d1_") + r.acc +
         (isa.sleefFma ? "purecfma" : "purec");
}

struct Row {
  std::string routine, isa;
  double ours, sleef, ratio, spread;
};

// Geometric mean of the ratios of a class of rows.
double GeometricMean(const std::vector<double> &values) {
  double sum = 0;
  for (double value : values)
    sum += std::log(value);
  return values.empty() ? 0 : std::exp(sum / values.size());
}

struct Session {
  void *ours, *sleef;
  int rounds;
  std::string filter;
};

// Times every routine of one precision on each of its instruction sets.
template <class T, size_t R, size_t I>
std::vector<Row> Measure(const Session &s, const Routine (&routines)[R], const Isa (&isas)[I]) {
  const bool single = sizeof(T) == 4;
  std::vector<Row> rows;
  for (const Routine &r : routines) {
    if (r.shape == I_F || r.shape == F_FI)
      continue; // SLEEF's integer vectors differ
    const std::string routine = std::string(r.op) + (*r.acc ? "_" : "") + r.acc;
    if (!s.filter.empty() && routine.find(s.filter) == std::string::npos)
      continue;
    TimingDataOf<T> data(r.op);
    for (const Isa &isa : isas) {
      void *mine = dlsym(s.ours, OurName(r, isa).c_str());
      void *theirs = dlsym(s.sleef, SleefName(r, isa, single).c_str());
      if (!mine || !theirs)
        continue;
      const RoutineCall a{mine, r.shape, isa.lanes}, b{theirs, r.shape, isa.lanes};
      std::vector<double> rateA, rateB;
      const std::vector<double> ratios = InterleavedRatios(
          s.rounds,
          [&] {
            const double t = NanosecondsPerElement(a, data);
            rateA.push_back(1e3 / t);
            return t;
          },
          [&] {
            const double t = NanosecondsPerElement(b, data);
            rateB.push_back(1e3 / t);
            return t;
          });
      rows.push_back({routine, isa.name, Median(rateA), Median(rateB), Median(ratios),
                      RelativeSpread(ratios)});
      std::printf("%-6s %-18s %-12s %10.1f %10.1f %7.2f\n", single ? "single" : "double",
                  routine.c_str(), isa.name, Median(rateA), Median(rateB), Median(ratios));
      std::fflush(stdout);
    }
  }
  return rows;
}

// The geometric means and the ratio table of one precision.
template <size_t I>
void AddTable(ReportText &text, const std::vector<Row> &rows, const Isa (&isas)[I]) {
  std::map<std::string, std::vector<double>> byIsa;
  std::map<std::string, std::map<std::string, const Row *>> table;
  std::vector<std::string> order;
  for (const Row &row : rows) {
    byIsa[row.isa].push_back(row.ratio);
    if (table.find(row.routine) == table.end())
      order.push_back(row.routine);
    table[row.routine][row.isa] = &row;
  }
  std::string means, header = "| routine |", rule = "|---|";
  for (const Isa &isa : isas) {
    char mean[64];
    std::snprintf(mean, sizeof mean, "%s%s **%.2f**", means.empty() ? "" : ", ", isa.name,
                  GeometricMean(byIsa[isa.name]));
    means += mean;
    header += std::string(" ") + isa.name + " |";
    rule += "---|";
  }
  text.Add("Geometric mean of the ratios: %s.\n\n%s\n%s\n", means.c_str(), header.c_str(),
           rule.c_str());
  for (const std::string &routine : order) {
    std::string cells;
    for (const Isa &isa : isas) {
      auto found = table[routine].find(isa.name);
      char cell[48] = " - |";
      if (found != table[routine].end())
        std::snprintf(cell, sizeof cell, " %.2f |", found->second->ratio);
      cells += cell;
    }
    text.Add("| %s |%s\n", routine.c_str(), cells.c_str());
  }
}

} // namespace

int main(int argc, char **argv) {
  int rounds = 7;
  std::string filter, report, precision;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc)
      rounds = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--filter") && i + 1 < argc)
      filter = argv[++i];
    else if (!std::strcmp(argv[i], "--precision") && i + 1 < argc)
      precision = argv[++i];
    else if (!std::strcmp(argv[i], "--report") && i + 1 < argc)
      report = argv[++i];
    else {
      std::fprintf(stderr, "usage: %s [--rounds N] [--filter TEXT] [--precision single|double] "
                   "[--report FILE]\n", argv[0]);
      return 2;
    }
  }
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) {
    std::printf("skipped: the host lacks AVX2/FMA\n");
    return 0;
  }
  void *ours = dlopen(ZM_HOST_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  void *sleef = dlopen("libsleef.so.3", RTLD_NOW | RTLD_LOCAL);
  if (!ours || !sleef) {
    std::printf("cannot load %s\n", ours ? "libsleef.so.3" : ZM_HOST_LIBRARY);
    return 1;
  }

  const Session session{ours, sleef, rounds, filter};
  std::vector<Row> singleRows, doubleRows;
  if (precision != "double")
    singleRows = Measure<float>(session, kRoutines, kIsasSp);
  if (precision != "single")
    doubleRows = Measure<double>(session, kRoutinesDp, kIsasDp);

  ReportText text;
  text.Add(
      "Math routines, elements per second, ours ÷ native SLEEF 3.5.1 (higher is faster), median "
      "of %d interleaved rounds. Each routine is compared with SLEEF's routine of the same "
      "accuracy class and instruction set. The module has one scalar build, portable C without "
      "FMA: it is compared with SLEEF's FMA scalar build (`Sleef_<op>f1_<class>purecfma`, "
      "`Sleef_<op>d1_<class>purecfma`; column scalar) and with its plain C one (`...purec`, "
      "column scalar-nofma).\n\n",
      rounds);
  if (!singleRows.empty()) {
    text.Add("### Single precision (sse4: 4 lanes, avx2: 8 lanes)\n\n");
    AddTable(text, singleRows, kIsasSp);
    text.Add("\n");
  }
  if (!doubleRows.empty()) {
    text.Add("### Double precision (sse4: 2 lanes, avx2: 4 lanes, avx2128: 2 lanes on AVX2)\n\n");
    AddTable(text, doubleRows, kIsasDp);
    text.Add("\n");
  }
  text.Append("\n" + GeneratedCallsReport(rounds));
  std::printf("\n%s\n", text.str().c_str());
  if (!report.empty())
    ReplaceReportSection(report, "math", text.str() + "\n" + MachineLine());
  return 0;
}
