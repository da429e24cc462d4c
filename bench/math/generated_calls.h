// The math routines as generated code calls them: a vector loop over zelto_Intrinsic_sin and
// the like, built through the interface, optimised, finalised and linked by the library,
// against the same loop calling native SLEEF's routine of the class the library chose.
#pragma once

#include <string>

namespace zelto_bench {

// The Markdown text of the comparison (rounds interleaved rounds per pair).
std::string GeneratedCallsReport(int rounds);

} // namespace zelto_bench
