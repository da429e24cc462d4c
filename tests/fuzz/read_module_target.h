// One input through the reading road a front end takes: read it, and when it verifies,
// print it, write it as bitcode and emit an x86-64 object from it. Shared by the fuzzer and
// the regression test of the inputs it found.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zelto_fuzz {

struct ReadOutcome {
  bool read = false;     // a module came back
  bool verified = false; // and it verified (then it was printed, written and emitted)
  bool messaged = false; // the error callback ran
};

// Uses one context for a run of inputs and replaces it now and then, so that a context is
// reused after malformed inputs.
ReadOutcome RunReadModuleTarget(const uint8_t *data, size_t size);

} // namespace zelto_fuzz
