// Peak memory and compile time of the whole road (read, optimise, finalise, emit) on a large
// C program, beside LLVM's opt -O2 and llc -O2 on the same bitcode.
#pragma once

#include <string>

namespace zelto_bench {

struct LargeModuleOptions {
  int units = 1000;       // units of the generated program (about 250 lines each)
  int rounds = 3;         // interleaved rounds of the library, opt and llc
  int level = 2;          // optimisation level of all three
  std::string reportPath; // the Markdown section is written there when set
};

// self is this program's path: each library run is a fresh process of it, started through
// the option below, so that its start-up and peak memory are those of a real client.
void LargeModuleReport(const LargeModuleOptions &options, const std::string &self);

// The option of that process and its work: one run on the bitcode, its figures on stdout.
inline constexpr const char *kLargeModuleRunOption = "--large-module-run";
int LargeModuleRun(int argc, char **argv);

} // namespace zelto_bench
