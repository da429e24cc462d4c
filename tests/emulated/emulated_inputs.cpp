/*
 * Makes the input blocks for the emulated-operation tests, runs the reference functions and the
 * code under test on them, and reports where the output records differ. MakeInputBlocks fills one
 * block per input class and set, mixing listed edge values with random ones. ReferenceOutputs and
 * RunCases read those same blocks and write records addressed by instance and set, which
 * CompareWithReference then checks pair by pair. Instances whose features the host lacks are
 * skipped both when the reference runs and when records are compared. InputFile writes the blocks
 * out for a harness running in another process.
 */
#include "emulated_inputs.h"

#include <cmath>
#include <cstring>
#include <sstream>

namespace zelto_test {
namespace {

// splitmix64: the same inputs on every run and every host.
class Random {
public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // The bound must not be zero. The remainder is very slightly uneven, which does not matter for
  // test data.
  uint64_t Below(uint64_t bound) { return Next() % bound; }
  // Both ends are included: Between(-20, 20) draws 0 to 40 from Below(41) and shifts it down by
  // 20.
  int64_t Between(int64_t low, int64_t high) {
    return low + static_cast<int64_t>(Below(static_cast<uint64_t>(high - low + 1)));
  }

private:
  uint64_t state_;
};

// The default covers kFamilyI8 and also kNoFamily, so the result is never 0 and callers can divide
// by it.
unsigned LaneBytes(uint32_t family) {
  switch (family) {
  case kFamilyF64:
  case kFamilyI64:
    return 8;
  case kFamilyF32:
  case kFamilyI32:
    return 4;
  case kFamilyI16:
  case kFamilyHalf:
    return 2;
  default:
    return 1;
  }
}

// Gives bit patterns as wide as a lane. The order matters, since set 0 takes them from the front:
// a 32-byte slot has 8 F32 or 4 F64 lanes and sees only that many entries, while the 512-byte data
// region is long enough to cycle through the whole list.
std::vector<uint64_t> Edges(uint32_t family) {
  switch (family) {
  case kFamilyF32:
    return {0x7fc00000, 0xffc00000, 0x7fa00001, 0xffbfffff, 0x00000000, 0x80000000, 0x7f800000,
            0xff800000, 0x3f800000, 0xbf800000, 0x00000001, 0x807fffff, 0x7f7fffff, 0xff7fffff,
            0x00800000, 0x4f000000, 0xcf000000, 0x3f000000, 0x40490fdb, 0xc0200000};
  case kFamilyF64:
    return {0x7ff8000000000000, 0xfff8000000000000, 0x7ff4000000000001, 0xfff7ffffffffffff,
            0x0000000000000000, 0x8000000000000000, 0x7ff0000000000000, 0xfff0000000000000,
            0x3ff0000000000000, 0xbff0000000000000, 0x0000000000000001, 0x800fffffffffffff,
            0x7fefffffffffffff, 0xffefffffffffffff, 0x0010000000000000, 0x41e0000000000000,
            0xc3e0000000000000, 0x3fe0000000000000, 0x400921fb54442d18, 0xc004000000000000};
  case kFamilyHalf:
    return {0x7e00, 0xfe00, 0x7d01, 0xfc01, 0x0000, 0x8000, 0x7c00, 0xfc00, 0x3c00,
            0xbc00, 0x0001, 0x83ff, 0x7bff, 0xfbff, 0x0400, 0x3555, 0x4248, 0xc500};
  default: {
    // For 8-bit lanes ones is 255, min is 128 (-128 when signed) and min - 1 is 127. A 64-bit lane
    // needs its own case because shifting by 64 is undefined. The entries bits - 1, bits and bits
    // + 1 straddle the lane width, the limit for shift counts. Some entries coincide in narrow
    // lanes, such as 0x80 and min, which only makes them more frequent.
    const unsigned bits = 8 * LaneBytes(family);
    const uint64_t ones = bits == 64 ? ~0ull : (1ull << bits) - 1;
    const uint64_t min = 1ull << (bits - 1);
    return {0,
            ones,
            min,
            min - 1,
            1,
            2,
            ones - 1,
            3,
            0x5555555555555555ull & ones,
            0xAAAAAAAAAAAAAAAAull & ones,
            min + 1,
            min - 2,
            bits - 1,
            bits,
            bits + 1,
            0x0F0F0F0F0F0F0F0Full & ones,
            0x80,
            0x7F};
  }
  }
}

uint64_t RandomValue(Random &random, uint32_t family) {
  const unsigned bytes = LaneBytes(family);
  const uint64_t mask = bytes == 8 ? ~0ull : (1ull << (8 * bytes)) - 1;
  // Half the draws are raw bits, which for floating families are mostly very large or very small
  // numbers. The other half are moderate values, so that arithmetic also meets ordinary operands.
  if (random.Below(2))
    return random.Next() & mask;
  switch (family) {
  // A small integer scaled by a power of two, such as 3 * 2^-2 = 0.75. At most 1000 in magnitude,
  // it fits a float's mantissa, so the narrowing cast is exact.
  case kFamilyF32: {
    float value = static_cast<float>(std::ldexp(static_cast<double>(random.Between(-1000, 1000)),
                                                -static_cast<int>(random.Below(12))));
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
  }
  case kFamilyF64: {
    double value = std::ldexp(static_cast<double>(random.Between(-100000, 100000)),
                              -static_cast<int>(random.Below(20)));
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    return bits;
  }
  // Biased exponents 13 to 18 stand for 2^-2 to 2^3, so magnitudes run from 0.25 to just under 16.
  case kFamilyHalf:
    // Sign, an exponent near 1 and any mantissa: ordinary half values.
    return (random.Below(2) << 15) | ((13 + random.Below(6)) << 10) | random.Below(1024);
  default:
    // The mask cuts the sign extension back to the lane: -1 becomes 0xFFFF for a 16-bit family.
    return static_cast<uint64_t>(random.Between(-20, 20)) & mask;
  }
}

// The upper bits come back zero, so a caller that needs a signed value must pass the result
// through SignExtend. Like WriteLane, it relies on the low bytes coming first in memory.
uint64_t ReadLane(const uint8_t *slot, unsigned bytes, unsigned lane) {
  uint64_t value = 0;
  std::memcpy(&value, slot + lane * bytes, bytes);
  return value;
}
void WriteLane(uint8_t *slot, unsigned bytes, unsigned lane, uint64_t value) {
  std::memcpy(slot + lane * bytes, &value, bytes);
}

// Moves the lane's top bit to bit 63 and shifts back arithmetically: 0xFF with one byte goes up
// and down by 56 bits and gives -1. Bits above the lane are lost on the way.
int64_t SignExtend(uint64_t value, unsigned bytes) {
  const unsigned shift = 64 - 8 * bytes;
  return static_cast<int64_t>(value << shift) >> shift;
}

// Fills `size` bytes with lanes of the family. slot 0's lanes (first) may be copied into later
// slots of the same family, so that comparisons meet equal operands.
void FillLanes(uint8_t *target, size_t size, uint32_t family, uint32_t special, uint32_t set,
               unsigned slot, const uint8_t *first, uint32_t firstFamily, Random &random) {
  const unsigned bytes = LaneBytes(family);
  const std::vector<uint64_t> edges = Edges(family);
  for (unsigned lane = 0; lane < size / bytes; ++lane) {
    uint64_t value;
    // Set 0 gives slots of one family identical lanes. Set 1 takes every third entry from a start
    // that depends on the slot, so operands pair up differently: with 20 edges, lane 0 uses entry
    // 1 in slot 0 and entry 6 in slot 1.
    if (set == 0)
      value = edges[lane % edges.size()];
    else if (set == 1)
      value = edges[(lane * 3 + slot * 5 + 1) % edges.size()];
    else {
      // Picks 0 to 2 take an edge, and 3 and 4 copy the lane of slot 0 where that is allowed.
      // Otherwise those two also fall through to a random value, as they do for slot 0 itself and
      // the data region.
      const uint64_t pick = random.Below(10);
      if (pick < 3)
        value = edges[random.Below(edges.size())];
      else if (pick < 5 && slot > 0 && first && firstFamily == family)
        value = ReadLane(first, bytes, lane);
      else
        value = RandomValue(random, family);
    }
    switch (special) {
    // The remainder keeps the sign, so indices run from -31 to 31. At 8 bytes per index, the
    // lowest access starts at 384 - 248 = 136 and the highest 8-byte one ends at 384 + 248 + 8 =
    // 640, the end of the block.
    case kGatherIndices:
      // Offsets up to 8 * 32 bytes either side of the base stay inside the data region.
      value = static_cast<uint64_t>(SignExtend(value, bytes) % 32) &
              (bytes == 8 ? ~0ull : (1ull << (8 * bytes)) - 1);
      break;
    // The value chosen above is dropped. Sets 0 and 1 walk the list from a start that depends on
    // the slot; later sets draw below 72 three times in four, close to the 64-bit width, and below
    // 1024 otherwise.
    case kBitFields: {
      static const uint64_t fields[] = {0, 1, 4, 8, 31, 32, 33, 63, 64, 65, 255, 261, 0x120, 16};
      value = set < 2           ? fields[(lane + slot) % std::size(fields)]
              : random.Below(4) ? random.Below(72)
                                : random.Below(0x400);
      break;
    }
    // Zero becomes 1, and so does -1 where the same lane of slot 0 holds the minimum, since that
    // quotient overflows: 0x80000000 over 0xFFFFFFFF in 32-bit lanes. Elsewhere -1 stays. Slot 0
    // must already be filled, with lanes of the same width.
    case kDivisors: {
      const int64_t signedValue = SignExtend(value, bytes);
      const int64_t min = bytes == 8 ? INT64_MIN : -(int64_t(1) << (8 * bytes - 1));
      if (value == 0 ||
          (signedValue == -1 && first && SignExtend(ReadLane(first, bytes, lane), bytes) == min))
        value = 1;
      break;
    }
    default:
      break;
    }
    WriteLane(target, bytes, lane, value);
  }
}

} // namespace

InputBlocks MakeInputBlocks() {
  InputBlocks blocks;
  // The extra 64 bytes leave room to move base up to a 64-byte boundary: an address with remainder
  // 16 moves by 48, and the outer remainder turns a move of 64 into 0. Resizing storage afterwards
  // would leave base pointing at the old buffer.
  blocks.storage.resize(kEmulatedInputClassCount * kInputSets * kInputBlockBytes + 64);
  blocks.base =
      blocks.storage.data() + (64 - reinterpret_cast<uintptr_t>(blocks.storage.data()) % 64) % 64;
  for (uint32_t c = 0; c < kEmulatedInputClassCount; ++c) {
    const EmulatedInputClass &inputClass = kEmulatedInputClasses[c];
    for (uint32_t set = 0; set < kInputSets; ++set) {
      // Each block has its own generator, so its values do not depend on the blocks filled before
      // it. Seeds differ as long as there are at most 131 sets.
      Random random(0x5EED0000ull + c * 131 + set);
      uint8_t *block = blocks.Block(c, set);
      uint32_t dataFamily = kNoFamily;
      // Slots are filled in ascending order because later ones read slot 0, for equal operands and
      // for the divisor check.
      for (unsigned slot = 0; slot < inputClass.count; ++slot) {
        const EmulatedSlot &s = inputClass.slots[slot];
        // A pointer slot's family is that of the data it points to; its own bytes go unused.
        FillLanes(block + slot * kArgumentSlotBytes, kArgumentSlotBytes,
                  s.family == kNoFamily ? kFamilyI8 : s.family, s.special, set, slot, block,
                  inputClass.slots[0].family, random);
        if (dataFamily == kNoFamily)
          dataFamily = s.family;
      }
      // The data region: lanes of the first family of the class (pointer slots give theirs).
      FillLanes(block + kDataOffset, kInputBlockBytes - kDataOffset,
                dataFamily == kNoFamily ? kFamilyI8 : dataFamily, kPlainValues, set, 4, nullptr,
                kNoFamily, random);
    }
  }
  return blocks;
}

Outputs::Outputs(size_t records) : storage(records * kOutputRecordBytes + 64) {
  base = storage.data() + (64 - reinterpret_cast<uintptr_t>(storage.data()) % 64) % 64;
}

// An instance qualifies when none of its required bits is missing: features 0b101 on host 0b001
// leaves 0b100, so it is skipped. The host is queried once, on the first call.
bool HostRunsReference(const EmulatedInstance &instance) {
  static const unsigned host = zt_host_features();
  return (instance.features & ~host) == 0;
}

Outputs ReferenceOutputs(const InputBlocks &inputs) {
  Outputs outputs;
  for (size_t i = 0; i < kEmulatedInstanceCount; ++i) {
    // The skipped records hold no reference result, so CompareWithReference must apply the same
    // test before reading them.
    if (!HostRunsReference(kEmulatedInstances[i]))
      continue;
    for (uint32_t set = 0; set < kInputSets; ++set)
      zt_reference[i](inputs.Block(kEmulatedInstances[i].inputClass, set), outputs.Record(i, set));
  }
  return outputs;
}

// Passes the instance number as the function index, so the module behind run must hold all
// instances in order, without constant inputs, or run must translate the index. No feature check
// is made here.
Outputs RunCases(CaseRunner run, const InputBlocks &inputs) {
  Outputs outputs;
  for (size_t i = 0; i < kEmulatedInstanceCount; ++i)
    for (uint32_t set = 0; set < kInputSets; ++set)
      run(static_cast<int32_t>(i), inputs.Block(kEmulatedInstances[i].inputClass, set),
          outputs.Record(i, set));
  return outputs;
}

namespace {

// With the sign masked off, a pattern above that of infinity is a NaN: 0xffc00000 becomes
// 0x7fc00000, which exceeds 0x7f800000. A code other than 13 is read as an 8-byte lane.
bool IsNan(const uint8_t *lane, uint32_t code) {
  if (code == 13) {
    uint32_t bits;
    std::memcpy(&bits, lane, 4);
    return (bits & 0x7fffffff) > 0x7f800000;
  }
  uint64_t bits;
  std::memcpy(&bits, lane, 8);
  return (bits & 0x7fffffffffffffffull) > 0x7ff0000000000000ull;
}

bool ResultsAgree(const EmulatedInstance &instance, const uint8_t *expected, const uint8_t *actual,
                  uint32_t looseFlags) {
  const uint32_t code = instance.result.code;
  const bool floating = code == 13 || code == 14;
  // Unless the instance has one of the loose flags and a floating result, the bytes must match
  // exactly. In the loose case only lanes that are NaN on both sides are excused; others are still
  // compared bit by bit, so 0.0 and -0.0 differ.
  if (!(instance.flags & looseFlags) || !floating)
    return std::memcmp(expected, actual, instance.compareBytes) == 0;
  const unsigned bytes = code == 13 ? 4 : 8;
  for (unsigned offset = 0; offset < instance.compareBytes; offset += bytes) {
    if (IsNan(expected + offset, code) && IsNan(actual + offset, code))
      continue;
    if (std::memcmp(expected + offset, actual + offset, bytes) != 0)
      return false;
  }
  return true;
}

// Prints bytes in memory order, in groups of four, so a little-endian 1.0f reads 0000803f.
std::string Hex(const uint8_t *bytes, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    if (i && i % 4 == 0)
      text += ' ';
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

} // namespace

std::vector<uint32_t> AllInputSets() {
  std::vector<uint32_t> sets;
  for (uint32_t set = 0; set < kInputSets; ++set)
    sets.push_back(set);
  return sets;
}

// An empty report means that no checked pair differed, which is also the outcome when every
// instance was skipped; the count in compared tells the two apart.
std::string CompareWithReference(const Outputs &expected, const Outputs &actual,
                                 const Comparison &rules, size_t *compared) {
  std::ostringstream report;
  size_t mismatches = 0, checked = 0;
  for (size_t i = 0; i < kEmulatedInstanceCount; ++i) {
    const EmulatedInstance &instance = kEmulatedInstances[i];
    if (!HostRunsReference(instance) || (instance.flags & rules.skipFlags))
      continue;
    for (uint32_t set : rules.sets) {
      ++checked;
      const uint8_t *want = expected.Record(i, set), *got = actual.Record(i, set);
      // The side output is compared exactly, whatever the loose flags say. With sideBytes 0 the
      // comparison covers nothing and succeeds.
      const bool side =
          std::memcmp(want + kSideOutputOffset, got + kSideOutputOffset, instance.sideBytes) == 0;
      if (ResultsAgree(instance, want, got, rules.looseFlags) && side)
        continue;
      // Only the first failing set of an instance is reported, because the break leaves the set
      // loop. So mismatches counts instances while checked counts instance and set pairs. Of 25
      // failing instances, 20 are printed and the last line gives the total of 25.
      if (++mismatches <= 20)
        report << instance.row << " (instance " << i << ", immediate " << instance.immediate
               << ", input set " << set << "): expected " << Hex(want, instance.compareBytes)
               << (instance.sideBytes ? " / " + Hex(want + kSideOutputOffset, instance.sideBytes)
                                      : "")
               << ", got " << Hex(got, instance.compareBytes)
               << (instance.sideBytes ? " / " + Hex(got + kSideOutputOffset, instance.sideBytes)
                                      : "")
               << "\n";
      break;
    }
  }
  if (compared)
    *compared = checked;
  if (mismatches > 20)
    report << "... " << mismatches << " instances differ in all\n";
  return report.str();
}

// The order of the words and blocks must stay as the harness reads it: four header words, one
// class word per instance, then the blocks, with set s of class c at block c * kInputSets + s.
// Words are written in the host's byte order.
std::string InputFile(const InputBlocks &inputs) {
  std::string file;
  auto put = [&file](uint32_t value) { file.append(reinterpret_cast<const char *>(&value), 4); };
  put(0x4d45545a); // "ZTEM"
  put(static_cast<uint32_t>(kEmulatedInstanceCount));
  put(kInputSets);
  put(static_cast<uint32_t>(kEmulatedInputClassCount * kInputSets));
  for (size_t i = 0; i < kEmulatedInstanceCount; ++i)
    put(kEmulatedInstances[i].inputClass);
  file.append(reinterpret_cast<const char *>(inputs.base), inputs.Size());
  return file;
}

} // namespace zelto_test
