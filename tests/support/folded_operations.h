// The math operations the deterministic constant folder folds, with the range that random
// inputs of each are drawn from: shared by the tests that compare folded constants with what
// the code computes at run time.
#pragma once

#include "intrinsics/intrinsic_names.h"

#include <cstdint>

namespace zelto_test {

struct FoldedOperation {
  uint32_t code;
  unsigned operands;
  double low, high;
};

inline constexpr FoldedOperation kFoldedOperations[] = {
    {zelto::kIntrinsicAcos, 1, -1, 1},    {zelto::kIntrinsicAsin, 1, -1, 1},
    {zelto::kIntrinsicAtan2, 2, -50, 50}, {zelto::kIntrinsicAtan, 1, -50, 50},
    {zelto::kIntrinsicCos, 1, -30, 30},   {zelto::kIntrinsicCosh, 1, -80, 80},
    {zelto::kIntrinsicExp10, 1, -35, 35}, {zelto::kIntrinsicExp2, 1, -120, 120},
    {zelto::kIntrinsicExp, 1, -80, 80},   {zelto::kIntrinsicFmod, 2, -100, 100},
    {zelto::kIntrinsicLog10, 1, 0, 1e6},  {zelto::kIntrinsicLog, 1, 0, 1e6},
    {zelto::kIntrinsicPow, 2, 0, 10},     {zelto::kIntrinsicSin, 1, -30, 30},
    {zelto::kIntrinsicSinh, 1, -80, 80},  {zelto::kIntrinsicTan, 1, -10, 10},
    {zelto::kIntrinsicTanh, 1, -10, 10},  {zelto::kIntrinsicSqrt, 1, 0, 1e6},
    {zelto::kIntrinsicLog2, 1, 0, 1e6},
};

} // namespace zelto_test
