// A module of every emulated-operation instance, built through the C interface as a front end
// would: one function per instance that loads its arguments from an input block, asks for the
// row by name and stores the result into an output record, and the dispatcher
//   void zt_run_case(int32_t index, const uint8_t *in, uint8_t *out)
// that calls function `index`. With constant inputs, each function takes its value arguments
// as constants of one input set instead (pointer arguments still come from the block), and
// function index * sets.size() + j uses input set sets[j].
#pragma once

#include "emulated_inputs.h"
#include "zelto.h"

#include <string>
#include <vector>

namespace zelto_test {

struct CaseModuleRequest {
  // The instances built (all when empty); function i is the i-th of them.
  std::vector<size_t> only;
  bool constantInputs = false;
  const InputBlocks *inputs = nullptr; // with constantInputs
  std::vector<uint32_t> sets;          // with constantInputs
};

struct CaseModule {
  ZeltoModule module = nullptr;
  // Rows whose by-name request gave null, with their instance numbers.
  std::vector<std::string> unbuilt;
};

// The module is bound to the machine before any body is built: the lowerings read its CPU.
CaseModule BuildCaseModule(ZeltoContext context, ZeltoTargetMachine machine, const char *name,
                           const CaseModuleRequest &request = {});

} // namespace zelto_test
