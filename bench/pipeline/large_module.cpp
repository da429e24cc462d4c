/*
 * Measures the time and memory the library needs to turn a large bitcode file into an object, and
 * sets them beside opt and llc on the same input. LargeModuleReport prepares the input, then in
 * each round starts this program again as a child and runs the two stock tools. In the child,
 * LargeModuleRun calls RunLibrary and prints its figures as one line, which RunLibraryProcess
 * parses in the parent. The parent collects the samples per round and reduces them to medians,
 * spreads and ratios in a Markdown section. The generated input is reused between runs, while the
 * outputs live in a scratch directory.
 */
#include "large_module.h"

#include "common/child_process.h"
#include "common/peak_memory.h"
#include "common/report_section.h"
#include "common/statistics.h"
#include "zelto.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace zelto_bench {
namespace {

using Clock = std::chrono::steady_clock;

// The values index kStageNames and the per-stage arrays, so names and stages must keep the same
// order. kStageCount stays last because it is the array size.
enum Stage { kRead, kOptimise, kFinalise, kEmit, kStageCount };
const char *const kStageNames[kStageCount] = {"read", "optimise", "finalise", "emit"};

// source and bitcode are paths, not contents. bitcodeBytes is reported and also handed to the
// child as the length of its mapping.
struct LargeInput {
  std::string source;
  std::string bitcode;
  uint64_t lines = 0;
  uint64_t bitcodeBytes = 0;
};

// The bytes the allocator has handed out and not taken back: what the stage left alive.
long LiveHeapKiB() {
  // uordblks covers blocks in use from the arenas and hblkhd those mapped on their own. Large
  // allocations take the second way and would be missed without it.
  const struct mallinfo2 heap = mallinfo2();
  return static_cast<long>((heap.uordblks + heap.hblkhd) / 1024);
}

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// A last line without a newline still counts, and a file that cannot be opened gives 0.
uint64_t CountLines(const std::string &path) {
  std::ifstream in(path);
  uint64_t lines = 0;
  for (std::string line; std::getline(in, line);)
    ++lines;
  return lines;
}

// Returns 0 for a missing file as well as an empty one; PrepareInput takes both to mean that the
// input must be made.
uint64_t FileBytes(const std::string &path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

// Ends the whole benchmark with status 2 on failure. The joined command is only for the message
// and is not quoted for a shell.
void RunOrDie(const std::vector<std::string> &argv) {
  if (!RunProgram(argv).ok) {
    std::string command;
    for (const std::string &argument : argv)
      command += argument + " ";
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(2);
  }
}

// The generated program and its bitcode, made once per unit count and kept in the build tree.
LargeInput PrepareInput(int units) {
  LargeInput input;
  const std::string directory = ZELTO_BENCH_LARGE_DIR;
  RunOrDie({"mkdir", "-p", directory});
  const std::string stem = directory + "/large_program_" + std::to_string(units);
  input.source = stem + ".c";
  input.bitcode = stem + ".bc";
  // Only the bitcode is checked. An existing non-empty file is used as it is, even after a change
  // to the generator or the clang options, so delete it to force a new one.
  if (FileBytes(input.bitcode) == 0) {
    std::printf("generating %s and compiling it to bitcode...\n", input.source.c_str());
    RunOrDie({ZELTO_BENCH_PYTHON,
              std::string(ZELTO_BENCH_SOURCE_DIR) + "/inputs/gen_large_program.py", "--units",
              std::to_string(units), "--out", input.source});
    // Optimisable input as a C compiler hands it to its optimiser: -O2 attributes, no
    // optnone or noinline, no LLVM pass run yet.
    RunOrDie({ZELTO_BENCH_CLANG, "-O2", "-Xclang", "-disable-llvm-passes", "-emit-llvm", "-c", "-o",
              input.bitcode, input.source});
  }
  // The source is read again even when the bitcode is reused, so it has to stay beside it for the
  // line count in the report.
  input.lines = CountLines(input.source);
  input.bitcodeBytes = FileBytes(input.bitcode);
  return input;
}

// The figures of one child process, with the arrays indexed by Stage. peakPerStage keeps what
// ResetPeakResident returned; if it is false in any round, the report shows a dash in place of the
// stage peaks.
struct LibraryRun {
  long startupKiB = 0;
  double startupSeconds = 0;
  long peakKiB[kStageCount] = {};
  long liveKiB[kStageCount] = {};
  double seconds[kStageCount] = {};
  uint64_t objectBytes = 0;
  bool peakPerStage = false;
};

// The object goes to a file, as llc writes it: the client keeps no copy in memory.
struct FileSink {
  int descriptor;
  uint64_t bytes;
  static void Write(void *user, const char *data, size_t size) {
    auto *sink = static_cast<FileSink *>(user);
    // A short write is treated like a failed one. The exit code ends the child, and the parent
    // then gives up on the run.
    if (::write(sink->descriptor, data, size) != static_cast<ssize_t>(size))
      std::exit(4);
    sink->bytes += size;
  }
  static void PositionedWrite(void *user, const char *data, size_t size, uint64_t offset) {
    auto *sink = static_cast<FileSink *>(user);
    // pwrite leaves the file offset alone, so later calls of Write still continue where the last
    // one ended. These bytes are not added to the count.
    if (pwrite(sink->descriptor, data, size, static_cast<off_t>(offset)) !=
        static_cast<ssize_t>(size))
      std::exit(4);
  }
};

// The message text is dropped; RunLibrary recognises a failed read by the null module instead.
void IgnoreMessage(void *, const char *, size_t) {}
void IgnoreRemark(void *, int32_t, int32_t, const char *, uint64_t, const char *, uint64_t) {}

// The library's whole road in this (child) process, with the peak resident size of each stage.
LibraryRun RunLibrary(const std::string &bitcode, uint64_t bitcodeBytes,
                      const std::string &objectPath, int level) {
  LibraryRun run;
  // Creating the context and the target machine is timed apart from the stages, so that the report
  // can compare stage times with the stock tools' times less their start-up.
  Clock::time_point start = Clock::now();
  ZeltoContext context = zelto_CreateContext();
  ZeltoTargetMachine machine = zelto_CreateTargetMachine(2, "", zelto_GetTargetCpuFromHost(), false,
                                                         0, 0, level, 0, 0, false);
  run.startupSeconds = Seconds(start);
  run.startupKiB = ResidentKiB();
  // Starts a new peak after start-up. Memory that is still resident counts towards the next peak,
  // so a stage's peak is a level for the whole process and not the stage's own growth.
  run.peakPerStage = ResetPeakResident();

  // Read: the client maps the file, as opt and llc do, and drops the mapping after reading.
  start = Clock::now();
  const int descriptor = open(bitcode.c_str(), O_RDONLY);
  void *data = mmap(nullptr, bitcodeBytes, PROT_READ, MAP_PRIVATE, descriptor, 0);
  // A mapping stays valid after its descriptor is closed.
  close(descriptor);
  ZeltoModule module = zelto_ReadModule(context, static_cast<const char *>(data), bitcodeBytes,
                                        nullptr, IgnoreMessage);
  // Unmapped before the figures are taken, so the file is not part of what the read stage leaves
  // behind. This relies on the module holding no pointers into the mapping.
  munmap(data, bitcodeBytes);
  if (!module)
    std::exit(5);
  zelto_SetTargetMachineForModule(module, machine);
  // The clock is read first, so the cost of the two memory queries does not enter the stage time.
  // The later stages keep the same order.
  run.seconds[kRead] = Seconds(start);
  run.peakKiB[kRead] = PeakResidentKiB();
  run.liveKiB[kRead] = LiveHeapKiB();

  // Resetting before the clock starts keeps this work out of the stage time too.
  ResetPeakResident();
  start = Clock::now();
  zelto_OptimizeModule(module, machine, nullptr, IgnoreRemark, static_cast<uint32_t>(level), false,
                       0);
  run.seconds[kOptimise] = Seconds(start);
  run.peakKiB[kOptimise] = PeakResidentKiB();
  run.liveKiB[kOptimise] = LiveHeapKiB();

  ResetPeakResident();
  start = Clock::now();
  zelto_FinalizeModule(module, machine);
  run.seconds[kFinalise] = Seconds(start);
  run.peakKiB[kFinalise] = PeakResidentKiB();
  run.liveKiB[kFinalise] = LiveHeapKiB();

  ResetPeakResident();
  start = Clock::now();
  // Opening and closing the file are inside the emit time. O_TRUNC drops the object of the
  // previous round, which used the same path.
  FileSink sink{open(objectPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 0};
  zelto_WriteModuleObjectToMemory(machine, module, &sink, FileSink::Write,
                                  FileSink::PositionedWrite);
  close(sink.descriptor);
  run.seconds[kEmit] = Seconds(start);
  run.peakKiB[kEmit] = PeakResidentKiB();
  run.liveKiB[kEmit] = LiveHeapKiB();
  run.objectBytes = sink.bytes;
  // The process ends right after; the module and the context go with it.
  return run;
}

// Takes KiB, so byte counts are divided by 1024 before they are passed in.
double MiB(double kib) { return kib / 1024.0; }

// One library run in a fresh process of this program; its peak is the process's own.
LibraryRun RunLibraryProcess(const std::string &self, const LargeInput &input,
                             const std::string &objectPath, int level, ChildStatus &status) {
  std::string output;
  // These arguments become argv[0] to argv[5] in LargeModuleRun, so their order and number must
  // match what it reads.
  status = RunProgram({self, kLargeModuleRunOption, input.bitcode,
                       std::to_string(input.bitcodeBytes), objectPath, std::to_string(level)},
                      &output);
  LibraryRun run;
  int peakPerStage = 0;
  unsigned long long objectBytes = 0;
  // The field order must match the printf in LargeModuleRun: start-up, the four peaks, the four
  // times, object size, the flag, then the four live sizes. The size and the flag go through
  // locals because %llu and %d need exactly those types.
  const int fields = std::sscanf(
      output.c_str(), "%ld %lf %ld %ld %ld %ld %lf %lf %lf %lf %llu %d %ld %ld %ld %ld",
      &run.startupKiB, &run.startupSeconds, &run.peakKiB[kRead], &run.peakKiB[kOptimise],
      &run.peakKiB[kFinalise], &run.peakKiB[kEmit], &run.seconds[kRead], &run.seconds[kOptimise],
      &run.seconds[kFinalise], &run.seconds[kEmit], &objectBytes, &peakPerStage,
      &run.liveKiB[kRead], &run.liveKiB[kOptimise], &run.liveKiB[kFinalise], &run.liveKiB[kEmit]);
  // All 16 fields must be read, so any other output before the figures on the child's stdout makes
  // the run fail.
  if (!status.ok || fields != 16) {
    std::fprintf(stderr, "the library run failed\n");
    std::exit(2);
  }
  run.objectBytes = objectBytes;
  run.peakPerStage = peakPerStage != 0;
  return run;
}

} // namespace

int LargeModuleRun(int argc, char **argv) {
  // The program, the option and its four values make six.
  if (argc != 6)
    return 2;
  const LibraryRun run =
      RunLibrary(argv[2], std::strtoull(argv[3], nullptr, 10), argv[4], std::atoi(argv[5]));
  // This line is the whole protocol with the parent; a field added here must also be added to the
  // sscanf and its count. Times carry six decimals, which is one microsecond.
  std::printf("%ld %.6f %ld %ld %ld %ld %.6f %.6f %.6f %.6f %llu %d %ld %ld %ld %ld\n",
              run.startupKiB, run.startupSeconds, run.peakKiB[kRead], run.peakKiB[kOptimise],
              run.peakKiB[kFinalise], run.peakKiB[kEmit], run.seconds[kRead],
              run.seconds[kOptimise], run.seconds[kFinalise], run.seconds[kEmit],
              static_cast<unsigned long long>(run.objectBytes), run.peakPerStage ? 1 : 0,
              run.liveKiB[kRead], run.liveKiB[kOptimise], run.liveKiB[kFinalise],
              run.liveKiB[kEmit]);
  return 0;
}

void LargeModuleReport(const LargeModuleOptions &options, const std::string &self) {
  const LargeInput input = PrepareInput(options.units);
  // mkdtemp replaces the X characters in place, so this must be a writable array.
  char scratch[] = "/tmp/zelto-large-XXXXXX";
  if (!mkdtemp(scratch)) {
    std::fprintf(stderr, "cannot create a scratch directory\n");
    std::exit(2);
  }
  const std::string directory = scratch;
  const std::string optOutput = directory + "/opt.bc", llcOutput = directory + "/llc.o",
                    zeltoOutput = directory + "/zelto.o", empty = directory + "/empty.ll";
  // An empty text file is a valid module in LLVM's textual form, which leaves the tools little but
  // their start-up to do.
  std::ofstream(empty) << "";
  const std::string level = "-O" + std::to_string(options.level);
  const std::vector<std::string> optCommand = {ZELTO_BENCH_OPT, level, input.bitcode, "-o",
                                               optOutput};
  // llc reads what opt wrote, so this command is only valid after optCommand has run.
  const std::vector<std::string> llcCommand = {
      ZELTO_BENCH_LLC, level, "-filetype=obj", "-relocation-model=pic", optOutput, "-o", llcOutput};

  std::vector<double> stageSeconds[kStageCount], stagePeak[kStageCount], stageLive[kStageCount];
  std::vector<double> zeltoSeconds, zeltoPeak, zeltoStartup, zeltoStartupKiB;
  std::vector<double> optSeconds, optPeak, llcSeconds, llcPeak;
  // peakRatio grows with each round, but timeRatio must wait for the start-up medians. With zelto
  // at 8 s, opt at 6 s, llc at 5 s and start-ups of 0.5 s each, the ratio is 8 / (5.5 + 4.5) =
  // 0.80.
  std::vector<double> timeRatio, peakRatio;
  uint64_t objectBytes = 0;
  bool peakPerStage = true;
  for (int round = 0; round < options.rounds; ++round) {
    // Alternate which side goes first, so that a change in the machine's load falls on both.
    ChildStatus zeltoStatus, optStatus, llcStatus;
    LibraryRun run;
    // Both lambdas capture by reference and leave their results in this round's variables, so the
    // code after the branch does not depend on which side ran first.
    auto runLibrary = [&] {
      run = RunLibraryProcess(self, input, zeltoOutput, options.level, zeltoStatus);
    };
    auto runStock = [&] {
      optStatus = RunProgram(optCommand);
      llcStatus = RunProgram(llcCommand);
      if (!optStatus.ok || !llcStatus.ok) {
        std::fprintf(stderr, "opt or llc failed\n");
        std::exit(2);
      }
    };
    if (round % 2 == 0) {
      runLibrary();
      runStock();
    } else {
      runStock();
      runLibrary();
    }
    // The sum of the four stages, without the child's start-up.
    double total = 0;
    for (int stage = 0; stage < kStageCount; ++stage) {
      stageSeconds[stage].push_back(run.seconds[stage]);
      stagePeak[stage].push_back(MiB(run.peakKiB[stage]));
      stageLive[stage].push_back(MiB(run.liveKiB[stage]));
      total += run.seconds[stage];
    }
    // One round without a reset is enough to hide the stage peaks for the whole report.
    peakPerStage = peakPerStage && run.peakPerStage;
    objectBytes = run.objectBytes;
    zeltoSeconds.push_back(total);
    // This peak covers the whole child process, start-up included, unlike the stage peaks. It is
    // the one compared with the stock tools, which are measured in the same way.
    zeltoPeak.push_back(MiB(zeltoStatus.peakKiB));
    zeltoStartup.push_back(run.startupSeconds);
    zeltoStartupKiB.push_back(MiB(run.startupKiB));
    optSeconds.push_back(optStatus.seconds);
    optPeak.push_back(MiB(optStatus.peakKiB));
    llcSeconds.push_back(llcStatus.seconds);
    llcPeak.push_back(MiB(llcStatus.peakKiB));
    // The larger of the two peaks is the yardstick because opt and llc run one after the other and
    // never hold their memory together.
    peakRatio.push_back(zeltoStatus.peakKiB /
                        static_cast<double>(std::max(optStatus.peakKiB, llcStatus.peakKiB)));
    std::printf("round %d: zelto %.1f s %.0f MiB, opt %.1f s %.0f MiB, llc %.1f s %.0f MiB\n",
                round + 1, total, MiB(zeltoStatus.peakKiB), optStatus.seconds,
                MiB(optStatus.peakKiB), llcStatus.seconds, MiB(llcStatus.peakKiB));
    // Shows each round as it ends, even when stdout is a pipe or a file and therefore fully
    // buffered.
    std::fflush(stdout);
  }

  // Process start-up of the stock tools: the same command on an empty module.
  std::vector<double> optStartup, llcStartup, optStartupKiB, llcStartupKiB;
  // Five runs of each tool feed a median, so a single slow start does not shift every time ratio.
  for (int round = 0; round < 5; ++round) {
    ChildStatus o = RunProgram({ZELTO_BENCH_OPT, level, empty, "-o", directory + "/e.bc"});
    ChildStatus l = RunProgram({ZELTO_BENCH_LLC, level, "-filetype=obj", "-relocation-model=pic",
                                empty, "-o", directory + "/e.o"});
    optStartup.push_back(o.seconds);
    llcStartup.push_back(l.seconds);
    optStartupKiB.push_back(MiB(o.peakKiB));
    llcStartupKiB.push_back(MiB(l.peakKiB));
  }
  // Each round's time ratio without the start-ups.
  for (int round = 0; round < options.rounds; ++round)
    timeRatio.push_back(zeltoSeconds[round] / (optSeconds[round] - Median(optStartup) +
                                               llcSeconds[round] - Median(llcStartup)));
  // The measurements are all in memory by now, so the outputs can go before the report is written.
  RunOrDie({"rm", "-rf", directory});

  ReportText text;
  text.Add(
      "Large module: %llu lines of generated C (`gen_large_program.py --units %d`), %.1f MiB of "
      "bitcode from `clang-22 -O2 -Xclang -disable-llvm-passes`; object %.1f MiB; level %d; "
      "median of %d interleaved rounds (± half the range).\n\n",
      static_cast<unsigned long long>(input.lines), options.units, MiB(input.bitcodeBytes / 1024.0),
      MiB(objectBytes / 1024.0), options.level, options.rounds);
  text.Add("| stage | time s | peak RSS MiB | live heap after, MiB |\n|---|---|---|---|\n");
  // Live heap is given as a plain median, while times and peaks also carry their spread.
  for (int stage = 0; stage < kStageCount; ++stage)
    text.Add("| zelto %s | %s | %s | %.1f |\n", kStageNames[stage],
             MedianAndSpread(stageSeconds[stage], "%.2f").c_str(),
             peakPerStage ? MedianAndSpread(stagePeak[stage], "%.1f").c_str() : "-",
             Median(stageLive[stage]));
  text.Add("| zelto, whole process | %s | %s | |\n", MedianAndSpread(zeltoSeconds, "%.2f").c_str(),
           MedianAndSpread(zeltoPeak, "%.1f").c_str());
  text.Add("| `opt-22 %s` | %s | %s | |\n", level.c_str(),
           MedianAndSpread(optSeconds, "%.2f").c_str(), MedianAndSpread(optPeak, "%.1f").c_str());
  text.Add("| `llc-22 %s` (on opt's output) | %s | %s | |\n", level.c_str(),
           MedianAndSpread(llcSeconds, "%.2f").c_str(), MedianAndSpread(llcPeak, "%.1f").c_str());
  text.Add("\nProcess start-up, not in the times above: zelto (context and target machine, after "
           "loading the library) %.3f s at %.1f MiB resident; opt %.3f s, %.1f MiB peak; llc %.3f "
           "s, %.1f MiB peak (each on an empty module).\n\n",
           Median(zeltoStartup), Median(zeltoStartupKiB), Median(optStartup), Median(optStartupKiB),
           Median(llcStartup), Median(llcStartupKiB));
  text.Add("- compile time, zelto / (opt + llc) without start-up (opt's times include writing "
           "its output as bitcode, llc's reading it back, which one process does not need): "
           "**%s**\n",
           MedianAndSpread(timeRatio, "%.2f").c_str());
  text.Add("- peak RSS, zelto / max(opt, llc): **%s** (goal: at most 1.10)\n",
           MedianAndSpread(peakRatio, "%.2f").c_str());
  std::printf("\n%s\n", text.str().c_str());
  // The text goes to stdout in any case; a file is changed only when a path was given.
  if (!options.reportPath.empty())
    ReplaceReportSection(options.reportPath, "large-module", text.str() + "\n" + MachineLine());
}

} // namespace zelto_bench
