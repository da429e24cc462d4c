// The instances of the emulated-operation tests, generated from emulated_cases.py: one per
// case and immediate, each with its reference function (the real instruction, compiled by
// clang from immintrin.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zelto_test {

// Where a pointer argument points; 0 is a value loaded from its argument slot.
enum EmulatedPointerRole : uint32_t {
  kValueArgument = 0,
  kDataPointer = 1, // the input block's data region
  kGatherBase = 2,  // the middle of the data region
  kDestination = 3, // the output record
  kSideOutput = 4,  // the output record's second half
};

// Layout of one input block (four 32-byte argument slots, then the data region) and of one
// output record (the result, then a side output); the reference functions use the same.
constexpr size_t kArgumentSlotBytes = 32;
constexpr size_t kDataOffset = 128;
constexpr size_t kGatherBaseOffset = 384;
constexpr size_t kInputBlockBytes = 640;
constexpr size_t kOutputRecordBytes = 64;
constexpr size_t kSideOutputOffset = 32;

struct EmulatedKind {
  uint32_t code;  // builtin type code of the lane (0 for no value)
  uint32_t lanes; // 0: a scalar
  uint32_t role;  // EmulatedPointerRole
};

// Comparison flags: floating-point arithmetic, whose NaN results may carry any payload, and
// conversions that some targets make through a runtime call that cannot return a payload.
constexpr uint32_t kNanMatchesAnyNan = 1;
constexpr uint32_t kNanPayloadThroughRuntime = 2;

struct EmulatedInstance {
  const char *row;
  uint32_t argumentCount;
  EmulatedKind arguments[4];
  EmulatedKind result; // code 0: the row's value is not stored
  int32_t immediate;
  uint32_t features; // bit i: host feature i of zt_host_features
  uint32_t flags;
  uint32_t compareBytes;
  uint32_t sideBytes;
  uint32_t inputClass;
};

// The lanes an argument slot is filled with.
enum EmulatedFamily : uint32_t {
  kNoFamily = 0,
  kFamilyF32 = 1,
  kFamilyF64 = 2,
  kFamilyI8 = 3,
  kFamilyI16 = 4,
  kFamilyI32 = 5,
  kFamilyI64 = 6,
  kFamilyHalf = 7,
};
enum EmulatedSpecial : uint32_t {
  kPlainValues = 0,
  kGatherIndices = 1, // small signed indices that stay inside the data region
  kDivisors = 2,      // no zero, no overflow against slot 0
  kBitFields = 3,     // start and length fields of a bit extraction
};

struct EmulatedSlot {
  uint32_t family;
  uint32_t special;
};
struct EmulatedInputClass {
  uint32_t count;
  EmulatedSlot slots[4];
};

#include "emulated_cases.inc"

constexpr size_t kEmulatedInstanceCount =
    sizeof(kEmulatedInstances) / sizeof(kEmulatedInstances[0]);
constexpr size_t kEmulatedInputClassCount =
    sizeof(kEmulatedInputClasses) / sizeof(kEmulatedInputClasses[0]);

} // namespace zelto_test

extern "C" {
typedef void (*zt_reference_function)(const unsigned char *in, unsigned char *out);
extern const zt_reference_function zt_reference[];
extern const unsigned zt_reference_count;
unsigned zt_host_features(void);
}
