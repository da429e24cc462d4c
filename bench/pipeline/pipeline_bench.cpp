// The pipeline benchmark, in three parts that can run alone:
//   --compile  compile time of small and medium inputs against LLVM's default pipeline;
//   --run      run time of kernels the library generates against clang's build;
//   --large    peak memory and compile time of a large C program against opt and llc.
// Without a part option all three run. --report FILE rewrites each part's section of the
// Markdown report (docs/performance.md). --rounds N, --batches N, --units N and
// --large-rounds N change the repetitions and the size of the large program.
#include "compile_time.h"
#include "large_module.h"
#include "run_time.h"
#include "zelto.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char **argv) {
  if (argc > 1 && std::strcmp(argv[1], zelto_bench::kLargeModuleRunOption) == 0)
    return zelto_bench::LargeModuleRun(argc, argv);
  bool compile = false, run = false, large = false;
  int rounds = 7, batches = 15;
  zelto_bench::LargeModuleOptions largeOptions;
  std::string report;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const bool hasValue = i + 1 < argc;
    if (option == "--compile")
      compile = true;
    else if (option == "--run")
      run = true;
    else if (option == "--large")
      large = true;
    else if (option == "--report" && hasValue)
      report = argv[++i];
    else if (option == "--rounds" && hasValue)
      rounds = std::atoi(argv[++i]);
    else if (option == "--batches" && hasValue)
      batches = std::atoi(argv[++i]);
    else if (option == "--units" && hasValue)
      largeOptions.units = std::atoi(argv[++i]);
    else if (option == "--large-rounds" && hasValue)
      largeOptions.rounds = std::atoi(argv[++i]);
    else {
      std::fprintf(stderr,
                   "usage: %s [--compile] [--run] [--large] [--report FILE] "
                   "[--rounds N] [--batches N] [--units N] [--large-rounds N]\n",
                   argv[0]);
      return 2;
    }
  }
  if (!compile && !run && !large)
    compile = run = large = true;
  largeOptions.reportPath = report;
  std::printf("zelto %#x on LLVM %d, host CPU code %d\n\n", zelto_GetVersion(),
              zelto_GetLLVMMajorVersion(), zelto_GetTargetCpuFromHost());
  if (compile)
    zelto_bench::CompileTimeReport(rounds, report);
  if (run)
    zelto_bench::RunTimeReport(batches, report);
  if (large)
    zelto_bench::LargeModuleReport(largeOptions, "/proc/self/exe");
  return 0;
}
