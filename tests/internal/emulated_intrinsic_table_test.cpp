// The emulated-operation table: its rows, their argument counts, the precomputed name hashes
// and the lookup by hash, name and argument count.
#include "intrinsics/emulated_intrinsic_table.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>

using namespace zelto;

namespace {

TEST(EmulatedIntrinsicTable, RowsAndArgumentCounts) {
  llvm::ArrayRef<EmulatedIntrinsicEntry> rows = EmulatedIntrinsicTable();
  ASSERT_EQ(rows.size(), 240u);
  EXPECT_STREQ(rows.front().name, "generic_add_ps");
  EXPECT_STREQ(rows.back().name, "emulated.sqrt.ss");

  std::map<int64_t, int> rowsByCount;
  std::set<std::pair<std::string, int64_t>> seen;
  for (const EmulatedIntrinsicEntry &row : rows) {
    ++rowsByCount[row.argumentCount];
    EXPECT_TRUE(seen.insert({row.name, row.argumentCount}).second) << "twice: " << row.name;
  }
  EXPECT_EQ(rowsByCount, (std::map<int64_t, int>{{0, 2}, {1, 71}, {2, 108}, {3, 43}, {4, 16}}));
}

TEST(EmulatedIntrinsicTable, HashesAreThoseOfTheNames) {
  EXPECT_EQ(HashEmulatedIntrinsicName("generic_add_ps"), 1367379404u);
  EXPECT_EQ(HashEmulatedIntrinsicName(""), 3589u);
  // Bytes count as unsigned: 0xFF adds 255.
  EXPECT_EQ(HashEmulatedIntrinsicName("\xff"), 3589u * 33 + 255);

  llvm::ArrayRef<EmulatedIntrinsicEntry> rows = EmulatedIntrinsicTable();
  llvm::ArrayRef<uint32_t> hashes = EmulatedIntrinsicNameHashes();
  ASSERT_EQ(hashes.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(hashes[i], HashEmulatedIntrinsicName(rows[i].name)) << rows[i].name;
}

TEST(EmulatedIntrinsicTable, LookupNeedsNameAndArgumentCount) {
  llvm::ArrayRef<EmulatedIntrinsicEntry> rows = EmulatedIntrinsicTable();
  EXPECT_EQ(FindEmulatedIntrinsic("generic_add_ps", 2), &rows[0]);
  EXPECT_EQ(FindEmulatedIntrinsic("generic_add_ps", 1), nullptr);
  EXPECT_EQ(FindEmulatedIntrinsic("emulated.sqrt.ss", 1), &rows.back());
  EXPECT_EQ(FindEmulatedIntrinsic("mask_gather_i64_i64_256", 4)->argumentCount, 4);
  EXPECT_EQ(FindEmulatedIntrinsic("emulated.undefined_ps", 0)->argumentCount, 0);
  EXPECT_EQ(FindEmulatedIntrinsic("generic_add", 2), nullptr);
  EXPECT_EQ(FindEmulatedIntrinsic("", 0), nullptr);
  // One more in a byte and 33 less in the next keeps the hash: only the text tells.
  ASSERT_EQ(HashEmulatedIntrinsicName("generic_bCd_ps"),
            HashEmulatedIntrinsicName("generic_add_ps"));
  EXPECT_EQ(FindEmulatedIntrinsic("generic_bCd_ps", 2), nullptr);
  // Every row is found under its own name and count.
  for (const EmulatedIntrinsicEntry &row : rows)
    EXPECT_EQ(FindEmulatedIntrinsic(row.name, static_cast<size_t>(row.argumentCount)), &row)
        << row.name;
}

} // namespace
