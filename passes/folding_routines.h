// The shared module's deterministic scalar routines, compiled for this host from the module's
// own bitcode (folding_routines.cmake), taken in the order the SLEEF lookup takes them: the
// values the module's code computes at run time, for the deterministic constant folder.
#pragma once

#include <cstdint>
#include <optional>

namespace zelto {

struct FoldedSinCos {
  double sine;
  double cosine;
};

// The operation (an IntrinsicCode: acos, asin, atan2, atan, cos, cosh, exp10, exp2, exp, fmod,
// log10, log, pow, sin, sinh, tan, tanh, log2) on x and, for two operands, y: in single
// precision (x and y read as floats) or in double precision. The routine is that of the
// accuracy class the floating-point precision asks for first (1.0 ulp for precision 1, else
// 3.5 ulp), or of the other class when the module has only that. Nothing when the module has
// neither (or the code is not one of these).
std::optional<double> EvaluateFoldingRoutine(uint32_t code, bool doublePrecision,
                                             int32_t floatPrecision, double x, double y);
std::optional<FoldedSinCos> EvaluateFoldingSinCos(bool doublePrecision, int32_t floatPrecision,
                                                  double x);

} // namespace zelto
