/*
 * Evaluates math operations on the host by calling weakly declared scalar routines. Macros declare
 * each routine by precision and accuracy class, and the same name pattern is pasted again in the
 * switch that maps an operation code to its routine. Pick then chooses between the two classes,
 * and Call runs the choice or reports that there is none. The sine and cosine pair follows the
 * same path in a function of its own, because its routines return a struct.
 */
#include "passes/folding_routines.h"

#include "intrinsics/intrinsic_names.h"

namespace {

// The routines return this by value, so the field types and their order must match the compiled
// code; exchanging the fields would exchange the results.
struct FloatPair {
  float sine, cosine;
};
struct DoublePair {
  double sine, cosine;
};

} // namespace

// Weak: a routine the module does not hold (its double precision may not be built) is null.
// Hidden: resolved when the library is linked, never from another library of the process.
#define ZELTO_ROUTINE(result, name, ...)                                                           \
  result name(__VA_ARGS__) __attribute__((weak, visibility("hidden")));
// Both classes share one signature, which lets Pick take them as a single template type.
#define ZELTO_CLASSES(result, stem, ...)                                                           \
  ZELTO_ROUTINE(result, stem##_u10purec, __VA_ARGS__)                                              \
  ZELTO_ROUTINE(result, stem##_u35purec, __VA_ARGS__)
// ZELTO_UNARY(sin) declares four routines: Sleef_cinz_sinf1_u10purec, Sleef_cinz_sinf1_u35purec,
// and the same two with d1 in place of f1.
#define ZELTO_UNARY(op)                                                                            \
  ZELTO_CLASSES(float, Sleef_cinz_##op##f1, float)                                                 \
  ZELTO_CLASSES(double, Sleef_cinz_##op##d1, double)
#define ZELTO_BINARY(op)                                                                           \
  ZELTO_CLASSES(float, Sleef_cinz_##op##f1, float, float)                                          \
  ZELTO_CLASSES(double, Sleef_cinz_##op##d1, double, double)
// clang-format off
extern "C" {
// C linkage makes the pasted names the symbol names. An operation used in the switch below must be
// declared here first.
ZELTO_UNARY(acos) ZELTO_UNARY(asin) ZELTO_UNARY(atan) ZELTO_UNARY(cos) ZELTO_UNARY(cosh)
ZELTO_UNARY(exp10) ZELTO_UNARY(exp2) ZELTO_UNARY(exp) ZELTO_UNARY(log10) ZELTO_UNARY(log)
ZELTO_UNARY(sin) ZELTO_UNARY(sinh) ZELTO_UNARY(tan) ZELTO_UNARY(tanh) ZELTO_UNARY(log2)
ZELTO_BINARY(atan2) ZELTO_BINARY(pow)
ZELTO_CLASSES(FloatPair, Sleef_cinz_sincosf1, float)
ZELTO_CLASSES(DoublePair, Sleef_cinz_sincosd1, double)
ZELTO_ROUTINE(float, Sleef_cinz_fmodf1_purec, float, float)
ZELTO_ROUTINE(double, Sleef_cinz_fmodd1_purec, double, double)
}
// clang-format on
#undef ZELTO_UNARY
#undef ZELTO_BINARY
#undef ZELTO_CLASSES
#undef ZELTO_ROUTINE

namespace zelto {
namespace {

// The routine of the class asked for first, else the other one's (null when neither exists).
template <typename Routine> Routine Pick(int32_t floatPrecision, Routine u10, Routine u35) {
  // Only the value 1 prefers u10; every other value, zero and negatives included, prefers u35.
  // With precision 0 and only u10 present, u35 is null and u10 is returned.
  if (floatPrecision == 1)
    return u10 ? u10 : u35;
  return u35 ? u35 : u10;
}

template <typename Routine, typename... Values>
std::optional<double> Call(Routine routine, Values... values) {
  // An absent weak routine has a null address, and calling it would crash the host.
  if (!routine)
    return std::nullopt;
  // Widening a float to double is exact, so a single-precision result keeps its value.
  return static_cast<double>(routine(values...));
}

} // namespace

std::optional<double> EvaluateFoldingRoutine(uint32_t code, bool doublePrecision,
                                             int32_t floatPrecision, double x, double y) {
  // The operands are rounded to float before the call, so a single-precision operation starts from
  // float inputs: 0.1 goes in as about 0.1000000015. Rounding only the result could give another
  // value.
  const float xf = static_cast<float>(x), yf = static_cast<float>(y);
// The precisions need separate Pick calls because their routine types differ, but both arms yield
// an optional double. Every expansion returns, so no case falls through.
#define ZELTO_CASE1(code, op)                                                                      \
  case code:                                                                                       \
    return doublePrecision ? Call(Pick(floatPrecision, Sleef_cinz_##op##d1_u10purec,               \
                                       Sleef_cinz_##op##d1_u35purec),                              \
                                  x)                                                               \
                           : Call(Pick(floatPrecision, Sleef_cinz_##op##f1_u10purec,               \
                                       Sleef_cinz_##op##f1_u35purec),                              \
                                  xf);
// The operands are passed in the order given: for pow, x is the base and y the exponent.
#define ZELTO_CASE2(code, op)                                                                      \
  case code:                                                                                       \
    return doublePrecision ? Call(Pick(floatPrecision, Sleef_cinz_##op##d1_u10purec,               \
                                       Sleef_cinz_##op##d1_u35purec),                              \
                                  x, y)                                                            \
                           : Call(Pick(floatPrecision, Sleef_cinz_##op##f1_u10purec,               \
                                       Sleef_cinz_##op##f1_u35purec),                              \
                                  xf, yf);
  switch (code) {
    ZELTO_CASE1(kIntrinsicAcos, acos)
    ZELTO_CASE1(kIntrinsicAsin, asin)
    ZELTO_CASE2(kIntrinsicAtan2, atan2)
    ZELTO_CASE1(kIntrinsicAtan, atan)
    ZELTO_CASE1(kIntrinsicCos, cos)
    ZELTO_CASE1(kIntrinsicCosh, cosh)
    ZELTO_CASE1(kIntrinsicExp10, exp10)
    ZELTO_CASE1(kIntrinsicExp2, exp2)
    ZELTO_CASE1(kIntrinsicExp, exp)
    ZELTO_CASE1(kIntrinsicLog10, log10)
    ZELTO_CASE1(kIntrinsicLog, log)
    ZELTO_CASE2(kIntrinsicPow, pow)
    ZELTO_CASE1(kIntrinsicSin, sin)
    ZELTO_CASE1(kIntrinsicSinh, sinh)
    ZELTO_CASE1(kIntrinsicTan, tan)
    ZELTO_CASE1(kIntrinsicTanh, tanh)
    ZELTO_CASE1(kIntrinsicLog2, log2)
  case kIntrinsicFmod:
    // There is one fmod routine per precision and no accuracy class, so floatPrecision plays no
    // part; Call still handles a missing routine.
    return doublePrecision ? Call(Sleef_cinz_fmodd1_purec, x, y)
                           : Call(Sleef_cinz_fmodf1_purec, xf, yf);
  default:
    // An unknown code gives the same empty result as a missing routine, so a caller cannot tell
    // the two apart.
    return std::nullopt;
  }
#undef ZELTO_CASE1
#undef ZELTO_CASE2
}

std::optional<FoldedSinCos> EvaluateFoldingSinCos(bool doublePrecision, int32_t floatPrecision,
                                                  double x) {
  if (doublePrecision) {
    auto routine = Pick(floatPrecision, Sleef_cinz_sincosd1_u10purec, Sleef_cinz_sincosd1_u35purec);
    if (!routine)
      return std::nullopt;
    // One call yields both values, so sine and cosine come from the same routine and accuracy
    // class.
    DoublePair pair = routine(x);
    return FoldedSinCos{pair.sine, pair.cosine};
  }
  auto routine = Pick(floatPrecision, Sleef_cinz_sincosf1_u10purec, Sleef_cinz_sincosf1_u35purec);
  if (!routine)
    return std::nullopt;
  // The input is rounded to float first, as in EvaluateFoldingRoutine; both fields then widen
  // exactly.
  FloatPair pair = routine(static_cast<float>(x));
  return FoldedSinCos{pair.sine, pair.cosine};
}

} // namespace zelto
