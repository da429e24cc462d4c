/*
 * Builds the table of emulated operations at compile time and looks rows up by name and argument
 * count. The row list expands into one constant array, and a second array holds the hash of each
 * name at the same index, so a lookup scans the hashes and touches a name only on a match. Nothing
 * here changes at run time, so lookups need no set-up call and no locking.
 */
#include "intrinsics/emulated_intrinsic_table.h"

#include "intrinsics/emulated_generic_operations.h"
#include "intrinsics/emulated_neon_operations.h"
#include "intrinsics/emulated_x86_operations.h"

#include <array>
#include <cstring>

namespace zelto {
namespace {

constexpr EmulatedIntrinsicEntry kRows[] = {
#define ZELTO_EMULATED_INTRINSIC(name, argumentCount, handler) {name, argumentCount, handler},
#include "intrinsics/emulated_intrinsic_rows.def"
};
constexpr size_t kRowCount = std::size(kRows);

constexpr std::array<uint32_t, kRowCount> HashRowNames() {
  std::array<uint32_t, kRowCount> hashes{};
  for (size_t row = 0; row < kRowCount; ++row)
    hashes[row] = HashEmulatedIntrinsicName(kRows[row].name);
  return hashes;
}
constexpr std::array<uint32_t, kRowCount> kNameHashes = HashRowNames();

// Adding or removing a row means updating this count.
static_assert(kRowCount == 240, "the emulated-operation table has 240 rows");
// Pins the hash function and the first row together: changing the seed, the multiplier or row 0's
// name stops the build.
static_assert(kNameHashes[0] == 1367379404, "hash of generic_add_ps");

} // namespace

llvm::ArrayRef<EmulatedIntrinsicEntry> EmulatedIntrinsicTable() { return kRows; }
llvm::ArrayRef<uint32_t> EmulatedIntrinsicNameHashes() { return kNameHashes; }

// A returned row may still have a null handler, so finding one does not prove that the operation
// can be lowered.
const EmulatedIntrinsicEntry *FindEmulatedIntrinsic(llvm::StringRef name, size_t argumentCount) {
  // Whole-name comparisons happen only where the hashes agree.
  const uint32_t hash = HashEmulatedIntrinsicName(name);
  for (size_t row = 0; row < kRowCount; ++row) {
    const EmulatedIntrinsicEntry &entry = kRows[row];
    // The scan goes on after a name match with another argument count, so one name can have
    // several rows.
    if (kNameHashes[row] == hash && name == entry.name &&
        static_cast<uint32_t>(entry.argumentCount) == argumentCount)
      return &entry;
  }
  return nullptr;
}

} // namespace zelto
