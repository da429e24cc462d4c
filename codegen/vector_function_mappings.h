// The vector variants of the math functions and of the conditional abort that the target
// library information offers the vectorisers.
#pragma once

#include <llvm/ADT/ArrayRef.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/ADT/StringRef.h>
#include <llvm/Analysis/TargetLibraryInfo.h>
#include <llvm/Support/Allocator.h>
#include <llvm/Support/StringSaver.h>

#include <cstdint>

namespace zelto {

struct VectorFunctionRow {
  llvm::StringRef scalarName;
  llvm::StringRef vectorName;
  unsigned lanes;
  llvm::StringRef vectorAbiPrefix; // "_ZGV_LLVM_N<lanes>" and one "v" per parameter
};

// Unmasked, fixed-width, no calling convention.
llvm::VecDesc MakeVectorFunctionDesc(const VectorFunctionRow &row);

// The table for one CPU code: 56 rows, 92 for the AVX codes, which add the 8-lane f32 and
// 4-lane f64 variants. The descriptions refer to names this object owns, so it must outlive
// every target library information they are added to.
class VectorFunctionMappings {
public:
  explicit VectorFunctionMappings(int32_t cpu);
  VectorFunctionMappings(const VectorFunctionMappings &) = delete;
  VectorFunctionMappings &operator=(const VectorFunctionMappings &) = delete;

  llvm::ArrayRef<llvm::VecDesc> descriptions() const { return rows; }

private:
  void addRow(llvm::StringRef scalarName, llvm::StringRef vectorName, unsigned lanes,
              unsigned parameterCount);

  llvm::BumpPtrAllocator allocator;
  llvm::StringSaver strings{allocator};
  llvm::SmallVector<llvm::VecDesc, 128> rows;
};

} // namespace zelto
