// Compile time of small and medium inputs: the library's pipeline against LLVM's default
// per-module pipeline with opt's settings, each followed by the same object emission.
#pragma once

#include <string>

namespace zelto_bench {

// rounds interleaved runs per configuration; the Markdown section goes to reportPath if set.
void CompileTimeReport(int rounds, const std::string &reportPath);

} // namespace zelto_bench
