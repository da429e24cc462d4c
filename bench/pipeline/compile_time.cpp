/*
 * Measures two ways of compiling the same LLVM modules and prints the comparison as a Markdown
 * table. CompileTimeReport walks through the workloads and levels, and RunOnce has a child process
 * take one measurement, in which RunConfiguration builds the modules, optimises them and emits
 * objects. The figures come back as a RunResult and are gathered in a Side, from which a table row
 * takes its medians. A process per run gives each pipeline freshly built modules, which matters
 * because optimisation changes them in place, and keeps one run's memory out of another's peak.
 */
#include "compile_time.h"

#include "bench_support.h"
#include "codegen/target_machine.h"
#include "common/child_process.h"
#include "common/report_section.h"
#include "common/statistics.h"
#include "generated_modules.h"
#include "stock_pipeline.h"

#include <llvm/IR/Module.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zelto_bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kGeneratedModules = 4;
constexpr int kFunctionsPerModule = 100;

// The IR files are compiled from inputs/*.c twice: at -O0 with optnone disabled (every
// function noinline, as a front end that marks nothing inlinable hands them over) and at -O2
// with LLVM's passes disabled (inlinable, as a C compiler hands them to its optimiser).
struct Workload {
  // Becomes the first cell of the report row, so it must not contain a vertical bar.
  const char *name;
  const char *suffix; // of the IR files; null for the modules built through the interface
};
const Workload kWorkloads[] = {
    {"generated (interface)", nullptr},
    {"C at -O0, noinline", ".O0.ll"},
    {"C at -O2, inlinable", ".O2.ll"},
};
const char *const kIrFiles[] = {"sha256", "lz_codec", "interpreter"};

// None builds the modules and stops, which gives the memory baseline the other two are read
// against.
enum class Pipeline { None, Zelto, Stock };

std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<ZeltoModule> LoadWorkload(ZeltoContext context, ZeltoTargetMachine machine,
                                      const Workload &workload) {
  std::vector<ZeltoModule> modules;
  if (!workload.suffix) {
    for (int i = 0; i < kGeneratedModules; ++i) {
      std::string name = "generated" + std::to_string(i);
      modules.push_back(BuildGeneratedModule(context, name.c_str(), kFunctionsPerModule));
    }
  } else {
    for (const char *file : kIrFiles) {
      // For example ZELTO_BENCH_INPUTS/sha256.O0.ll: the suffix brings its own leading dot.
      const std::string path = std::string(ZELTO_BENCH_INPUTS) + "/" + file + workload.suffix;
      std::string text = ReadFile(path);
      ZeltoModule module =
          zelto_ReadModule(context, text.data(), text.size(), nullptr, IgnoreMessage);
      if (!module) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        std::exit(2);
      }
      modules.push_back(module);
    }
  }
  // Done before the clock starts and for both pipelines, so neither is charged for it and both
  // compile for the same machine.
  for (ZeltoModule module : modules)
    zelto_SetTargetMachineForModule(module, machine);
  return modules;
}

// Holds plain numbers because it is handed from the child process to its parent; a pointer into
// the child's memory would mean nothing there.
struct RunResult {
  double seconds = 0;
  uint64_t objectBytes = 0;
  uint64_t functions = 0;
};

// One configuration in this (child) process: only optimisation and emission are timed.
RunResult RunConfiguration(const Workload &workload, Pipeline pipeline, int32_t level) {
  ZeltoContext context = zelto_CreateContext();
  ZeltoTargetMachine machine = HostMachine(level);
  std::vector<ZeltoModule> modules = LoadWorkload(context, machine, workload);
  RunResult result;
  // Counted before optimisation, since passes may delete or add functions. The cast relies on a
  // ZeltoModule handle being an llvm::Module pointer.
  for (ZeltoModule module : modules)
    result.functions += reinterpret_cast<llvm::Module *>(module)->size();
  // The baseline leaves seconds and objectBytes at 0 but still reports its functions.
  if (pipeline == Pipeline::None)
    return result;

  // Both pipelines and the emission share this one target machine; it is unwrapped before the
  // clock starts.
  llvm::TargetMachine *targetMachine =
      reinterpret_cast<zelto::TargetMachineRecord *>(machine)->targetMachine;
  const Clock::time_point start = Clock::now();
  for (ZeltoModule module : modules) {
    if (pipeline == Pipeline::Zelto)
      zelto_OptimizeModule(module, machine, nullptr, IgnoreRemark, static_cast<uint32_t>(level),
                           false, 0);
    else
      RunStockPipeline(*reinterpret_cast<llvm::Module *>(module), targetMachine, level);
    // A fresh sink per module, so object.bytes.size() is that module's size alone and can be
    // summed.
    MemorySink object;
    zelto_WriteModuleObjectToMemory(machine, module, &object, MemorySink::Write,
                                    MemorySink::PositionedWrite);
    result.objectBytes += object.bytes.size();
  }
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // The process ends right after; the modules and the context go with it.
  return result;
}

// Times and peaks are kept per run for the medians. The object size and function count are
// overwritten by each run, as they are expected to be the same for a given input, level and
// pipeline.
struct Side {
  std::vector<double> seconds, peakMiB;
  uint64_t objectBytes = 0;
  uint64_t functions = 0;
  void Add(const RunResult &result, const ChildStatus &status) {
    seconds.push_back(result.seconds);
    // 1024 KiB make one MiB, so a peak of 2560 KiB is stored as 2.5.
    peakMiB.push_back(status.peakKiB / 1024.0);
    objectBytes = result.objectBytes;
    functions = result.functions;
  }
};

void RunOnce(const Workload &workload, Pipeline pipeline, int32_t level, Side &side) {
  ChildStatus status;
  RunResult result =
      RunInChild<RunResult>([&] { return RunConfiguration(workload, pipeline, level); }, &status);
  side.Add(result, status);
}

} // namespace

// rounds must be at least 1: with none, both object sizes stay 0 and the last column has no
// defined value.
void CompileTimeReport(int rounds, const std::string &reportPath) {
  ReportText text;
  text.Add("Compile time of optimisation + object emission, timed inside each run's own process "
           "(process start-up and module construction not included); median of %d rounds, the "
           "library and the stock pipeline alternating (± half the range). Stock: LLVM's "
           "`buildPerModuleDefaultPipeline` with opt's tuning (loop and SLP vectorisation, "
           "interleaving, unrolling). Peak RSS is the run's process; the baseline run builds the "
           "modules and compiles nothing.\n\n",
           rounds);
  text.Add(
      "| input | funcs | level | zelto s | stock s | ratio | zelto MiB | stock MiB | base MiB | "
      "object zelto/stock |\n|---|---|---|---|---|---|---|---|---|---|\n");
  for (const Workload &workload : kWorkloads) {
    Side baseline;
    // One baseline serves both level rows of a workload, because nothing is compiled and the level
    // hardly matters.
    RunOnce(workload, Pipeline::None, 2, baseline);
    for (int32_t level : {2, 3}) {
      Side zelto, stock;
      std::vector<double> ratios;
      for (int round = 0; round < rounds; ++round) {
        // Alternating which side goes first spreads a change in the machine's load over both.
        if (round % 2 == 0) {
          RunOnce(workload, Pipeline::Zelto, level, zelto);
          RunOnce(workload, Pipeline::Stock, level, stock);
        } else {
          RunOnce(workload, Pipeline::Stock, level, stock);
          RunOnce(workload, Pipeline::Zelto, level, zelto);
        }
        // Both sides have just added this round's time, so back() pairs runs made next to each
        // other. The table shows the median of these ratios, not the ratio of the medians; 0.8 s
        // against 1.0 s gives 0.80, and below 1 the library is faster.
        ratios.push_back(zelto.seconds.back() / stock.seconds.back());
      }
      text.Add("| %s | %llu | O%d | %s | %s | **%s** | %.1f | %.1f | %.1f | %.3f |\n",
               workload.name, static_cast<unsigned long long>(zelto.functions), level,
               MedianAndSpread(zelto.seconds, "%.3f").c_str(),
               MedianAndSpread(stock.seconds, "%.3f").c_str(),
               MedianAndSpread(ratios, "%.2f").c_str(), Median(zelto.peakMiB),
               Median(stock.peakMiB), Median(baseline.peakMiB),
               static_cast<double>(zelto.objectBytes) / static_cast<double>(stock.objectBytes));
      // The row is shown as soon as it is measured, and the flush makes it appear while the next
      // runs are going on; the full table follows at the end.
      std::printf("%s", text.last().c_str());
      std::fflush(stdout);
    }
  }
  std::printf("\n%s\n", text.str().c_str());
  // The machine line goes into the report file, not to standard output.
  if (!reportPath.empty())
    ReplaceReportSection(reportPath, "compile-time", text.str() + "\n" + MachineLine());
}

} // namespace zelto_bench
