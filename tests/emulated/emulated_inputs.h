// Inputs and expected outputs of the emulated-operation instances: input blocks of edge values
// (NaN, signed zeros, infinities, INT_MIN, all ones, ...) and random values, the outputs of
// the reference functions on them, and the comparison of another run's outputs with those.
#pragma once

#include "emulated_case_table.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zelto_test {

// Input sets per input class: set 0 and 1 hold edge values, the others random values mixed
// with edge values.
constexpr uint32_t kInputSets = 8;

// kInputSets blocks per input class, each kInputBlockBytes, 64-byte aligned in memory.
struct InputBlocks {
  std::vector<uint8_t> storage;
  uint8_t *base = nullptr;
  const uint8_t *Block(uint32_t inputClass, uint32_t set) const {
    return base + (static_cast<size_t>(inputClass) * kInputSets + set) * kInputBlockBytes;
  }
  uint8_t *Block(uint32_t inputClass, uint32_t set) {
    return base + (static_cast<size_t>(inputClass) * kInputSets + set) * kInputBlockBytes;
  }
  size_t Size() const { return kEmulatedInputClassCount * kInputSets * kInputBlockBytes; }
};
InputBlocks MakeInputBlocks();

// One output record per instance and set.
struct Outputs {
  std::vector<uint8_t> storage;
  uint8_t *base = nullptr;
  explicit Outputs(size_t records = kEmulatedInstanceCount * kInputSets);
  uint8_t *Record(size_t instance, uint32_t set) {
    return base + (instance * kInputSets + set) * kOutputRecordBytes;
  }
  const uint8_t *Record(size_t instance, uint32_t set) const {
    return base + (instance * kInputSets + set) * kOutputRecordBytes;
  }
  size_t Size() const { return (storage.size() - 64) / kOutputRecordBytes * kOutputRecordBytes; }
};

// Whether this host can run the instance's reference (it has the instance's features).
bool HostRunsReference(const EmulatedInstance &instance);

// The reference outputs of every instance this host can run.
Outputs ReferenceOutputs(const InputBlocks &inputs);

// Runs case `index` on the input block into the output record.
using CaseRunner = void (*)(int32_t index, const uint8_t *in, uint8_t *out);
Outputs RunCases(CaseRunner run, const InputBlocks &inputs);

// How a build's outputs are compared with the reference: the input sets; the instances whose
// NaN result lanes match any NaN (those with one of looseFlags) and those not compared at all
// (one of skipFlags).
struct Comparison {
  std::vector<uint32_t> sets;
  uint32_t looseFlags = kNanMatchesAnyNan;
  uint32_t skipFlags = 0;
};

// Compares what a build computed with the reference, instance by instance (those the host
// runs), and describes the first mismatches; empty when everything agrees.
std::string CompareWithReference(const Outputs &expected, const Outputs &actual,
                                 const Comparison &rules, size_t *compared = nullptr);
std::vector<uint32_t> AllInputSets();

// The file the target harnesses read: the instances' input classes and the blocks.
std::string InputFile(const InputBlocks &inputs);

} // namespace zelto_test
