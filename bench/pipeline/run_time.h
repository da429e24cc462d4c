// Run time of kernels built through the interface at level 3, beside clang's build of the
// same C and beside the same pipeline with the CPU name set.
#pragma once

#include <string>

namespace zelto_bench {

// batches interleaved timed batches per build; the Markdown section goes to reportPath if set.
void RunTimeReport(int batches, const std::string &reportPath);

} // namespace zelto_bench
