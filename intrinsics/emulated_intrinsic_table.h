// The table of emulated SIMD operations that the by-name intrinsics lower: 240 rows of name,
// argument count and handler, with each name's hash precomputed beside it.
#pragma once

#include "intrinsics/emulated_intrinsic_handler.h"

#include <llvm/ADT/ArrayRef.h>
#include <llvm/ADT/StringRef.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zelto {

struct EmulatedIntrinsicEntry {
  const char *name;
  // Only the low 32 bits are compared with a call's argument count.
  int64_t argumentCount;
  // Null while the operation has no lowering.
  EmulatedIntrinsicHandler handler;
};

// The hash the lookup compares before any name: from 3589, each byte b (unsigned) of the
// name gives hash * 33 + b, modulo 2^32.
constexpr uint32_t HashEmulatedIntrinsicName(std::string_view name) {
  uint32_t hash = 3589;
  for (char byte : name)
    hash = hash * 33 + static_cast<uint8_t>(byte);
  return hash;
}

// The rows in table order, and element i the hash of row i's name (constant data).
llvm::ArrayRef<EmulatedIntrinsicEntry> EmulatedIntrinsicTable();
llvm::ArrayRef<uint32_t> EmulatedIntrinsicNameHashes();

// The first row of this name and argument count, or null.
const EmulatedIntrinsicEntry *FindEmulatedIntrinsic(llvm::StringRef name, size_t argumentCount);

} // namespace zelto
