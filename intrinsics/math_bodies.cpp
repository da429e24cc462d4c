/*
 * Gives math declarations a short approximate body, either by splitting a float into exponent and
 * mantissa bits or by rebuilding one from them. ImplementMathFunction checks the settings, the
 * operation and the signature before it changes anything, then lets a MathBody emit the arithmetic
 * for scalars and vectors alike. Logarithms to other bases are a scaled Log2, the three
 * exponentials share one routine with different constants, and the remainder is built from a
 * division. Everything is branch-free: special inputs are handled by selects at the end, and fast
 * mode leaves most of those out.
 */
#include "intrinsics/math_bodies.h"

#include "codegen/target_machine.h"
#include "context/function_bodies.h"
#include "intrinsics/intrinsic_bodies.h"
#include "intrinsics/intrinsic_names.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Intrinsics.h>
#include <llvm/IR/MDBuilder.h>

#include <cstdint>
#include <limits>

namespace zelto {
namespace {

// The one floatPrecision value for which these bodies are used.
constexpr int kLowestPrecision = 3;
// The floatMode in which the selects for infinities, NaN and signed zeros are not emitted.
constexpr int kFloatModeFast = 3;

// Builds one body; constants take the shape of x.
class MathBody {
public:
  // intType has as many lanes as floatType, so bit casts between the two keep each lane in place
  // and the integer comparisons yield one condition per lane.
  MathBody(llvm::IRBuilderBase &ir, llvm::Type *floatType)
      : ir(ir), floatType(floatType),
        intType(floatType->isVectorTy()
                    ? static_cast<llvm::Type *>(llvm::VectorType::get(
                          ir.getInt32Ty(), llvm::cast<llvm::VectorType>(floatType)->getElementCount()))
                    : ir.getInt32Ty()) {}

  // For a vector type the constant is repeated in every lane, so the formulas need no separate
  // vector form.
  llvm::Value *F(float value) { return llvm::ConstantFP::get(floatType, value); }
  llvm::Value *I(int32_t value) { return llvm::ConstantInt::getSigned(intType, value); }
  llvm::Value *Bits(llvm::Value *x) { return ir.CreateBitCast(x, intType); }
  llvm::Value *QuietNaN() { return llvm::ConstantFP::getQNaN(floatType); }

  // Selects of the special values and of the scaling are expected to go the false way.
  llvm::Value *Unlikely(llvm::Value *condition, llvm::Value *ifTrue, llvm::Value *ifFalse) {
    llvm::Value *select = ir.CreateSelect(condition, ifTrue, ifFalse);
    // The builder may fold the select to a plain value, which cannot carry branch weights.
    if (auto *instruction = llvm::dyn_cast<llvm::SelectInst>(select))
      instruction->setMetadata(llvm::LLVMContext::MD_prof,
                               llvm::MDBuilder(ir.getContext())
                                   .createBranchWeights(0, std::numeric_limits<uint32_t>::max()));
    return select;
  }

  // c0 + a * (c1 + a * (c2 + ...)), innermost first.
  llvm::Value *Polynomial(llvm::Value *a, std::initializer_list<float> coefficients) {
    // Needs at least two coefficients. For {c0, c1, c2} t runs through a*c2, a*(c2*a + c1) and
    // finally that plus c0; the test in the loop drops the multiplication after c0.
    auto c = std::rbegin(coefficients);
    llvm::Value *t = ir.CreateFMul(a, F(*c++));
    for (; c != std::rend(coefficients); ++c) {
      t = ir.CreateFAdd(t, F(*c));
      if (std::next(c) != std::rend(coefficients))
        t = ir.CreateFMul(a, t);
    }
    return t;
  }

  // Float to i32 that stays defined for NaN (0) and out-of-range values (saturated), so that
  // no poison reaches the selects that handle those inputs.
  llvm::Value *ToInt(llvm::Value *value) {
    return ir.CreateIntrinsic(llvm::Intrinsic::fptosi_sat, {intType, floatType}, {value});
  }

  llvm::Value *Log2(llvm::Value *x, int floatMode);
  llvm::Value *Exponential(llvm::Value *x, const float *scale, const float *step,
                           std::initializer_list<float> coefficients, int floatMode);
  llvm::Value *Remainder(llvm::Value *x, llvm::Value *y, int floatMode);

  llvm::IRBuilderBase &ir;
  llvm::Type *floatType;
  llvm::Type *intType;
};

// Uses log2(x) = e + log2(m) with m in [1, 2). For 12, the exponent field 130 gives e = 3 and the
// mantissa m = 1.5; the polynomial gives about 0.585, so the result is about 3.585.
llvm::Value *MathBody::Log2(llvm::Value *x, int floatMode) {
  llvm::Value *bits = Bits(x);
  // Putting the exponent bits of 1.0 over the mantissa moves the value into [1, 2) and drops the
  // sign.
  llvm::Value *m = ir.CreateBitCast(
      ir.CreateOr(ir.CreateAnd(bits, I(0x7FFFFF)), I(0x3F800000)), floatType);
  llvm::Value *e = ir.CreateSIToFP(
      ir.CreateSub(ir.CreateLShr(ir.CreateAnd(bits, I(0x7F800000)), I(23)), I(127)), floatType);
  // The polynomial is in m - 1 and is multiplied by it once more at the end, so a power of two,
  // where c is 0, gives exactly e.
  llvm::Value *c = ir.CreateFSub(m, F(1.0f));
  llvm::Value *t = ir.CreateFMul(c, F(0.059652384370565414f));
  t = ir.CreateFAdd(t, F(-0.22712136805057526f));
  t = ir.CreateFMul(c, t);
  t = ir.CreateFAdd(t, F(0.4419003129005432f));
  t = ir.CreateFMul(c, t);
  t = ir.CreateFAdd(t, F(-0.7169878482818604f));
  t = ir.CreateFMul(c, t);
  t = ir.CreateFAdd(t, F(1.4426132440567017f));
  llvm::Value *r = ir.CreateFAdd(ir.CreateFMul(t, c), e);
  // Without the selects below, zero comes out as -127, from its exponent field of 0.
  if (floatMode == kFloatModeFast)
    return r;
  // +inf and NaN pass through, negative inputs give NaN, both zeros -inf.
  llvm::Value *r1 = Unlikely(ir.CreateICmpUGE(bits, I(0x7F800000)), x, r);
  // The order of the selects matters. The unsigned test before this one also catches every input
  // with the sign bit set, so this one must override it; -0.0 counts as negative here and is put
  // right by the zero test that follows.
  llvm::Value *r2 = Unlikely(ir.CreateICmpSLT(bits, I(0)), QuietNaN(), r1);
  return Unlikely(ir.CreateICmpEQ(ir.CreateAnd(bits, I(0x7FFFFFFF)), I(0)),
                  llvm::ConstantFP::getInfinity(floatType, /*Negative=*/true), r2);
}

llvm::Value *MathBody::Exponential(llvm::Value *x, const float *scale, const float *step,
                                   std::initializer_list<float> coefficients, int floatMode) {
  llvm::Value *t = scale ? ir.CreateFMul(x, F(*scale)) : x;
  // Beyond +-256 every result is 0 or +inf already; the bound keeps n + 127 and its shifts
  // in range. NaN goes on as NaN and converts to 0.
  t = Unlikely(ir.CreateFCmpOGT(t, F(256.0f)), F(256.0f), t);
  t = Unlikely(ir.CreateFCmpOLT(t, F(-256.0f)), F(-256.0f), t);
  // Conversion truncates toward zero: -2.5 becomes -2, which lies above t, so n becomes -3 and the
  // rest stays non-negative.
  llvm::Value *i = ToInt(t);
  // floor(t): one less than the truncation exactly when the truncation is above t.
  llvm::Value *n = ir.CreateSelect(ir.CreateFCmpOGT(ir.CreateSIToFP(i, floatType), t),
                                   ir.CreateSub(i, I(1)), i);
  llvm::Value *f = ir.CreateSIToFP(n, floatType);
  // The rest is taken from x itself, not from the scaled and bounded t, so it is in the units the
  // coefficients expect and a NaN in x carries on into q.
  llvm::Value *a = ir.CreateFSub(x, step ? ir.CreateFMul(f, F(*step)) : f);
  llvm::Value *q = Polynomial(a, coefficients);

  // b is the biased exponent of 2^n. For exp2(3.5), n = 3 and b = 130, and 130 shifted left by 23
  // is the bit pattern of 8.0.
  llvm::Value *b = ir.CreateAdd(n, I(127));
  llvm::Value *normal = ir.CreateShl(b, I(23));
  // 2^(b - 127) for b <= 0; the shift is masked so that it stays defined for every b.
  llvm::Value *subnormal = ir.CreateLShr(I(0x400000), ir.CreateAnd(ir.CreateSub(I(0), b), I(31)));
  llvm::Value *power =
      ir.CreateBitCast(Unlikely(ir.CreateICmpSLE(b, I(0)), subnormal, normal), floatType);
  llvm::Value *v = ir.CreateFMul(power, q);
  // At b = -22 the shift leaves 1, the smallest subnormal. Below that the masked shift count would
  // wrap, at b = -32 back to 0, so zero must replace the product; this also makes -inf give 0.
  llvm::Value *result = Unlikely(ir.CreateICmpSLE(b, I(-23)), F(0.0f), v);
  if (floatMode == kFloatModeFast)
    return result;
  // From b = 255, that is n = 128, the result no longer fits a float and the exponent field cannot
  // hold b.
  llvm::Value *overflow =
      ir.CreateOr(ir.CreateICmpEQ(Bits(x), I(0x7F800000)), ir.CreateICmpSGE(b, I(255)));
  llvm::Value *r1 = Unlikely(overflow, llvm::ConstantFP::getInfinity(floatType), result);
  // Outermost, so that a NaN input is returned as it came.
  return Unlikely(ir.CreateFCmpUNO(x, x), x, r1);
}

// Takes the fraction of the quotient times y: for 7.5 and 2, 3.75 - 3 = 0.75 and the result is
// 1.5. Truncation toward zero gives -1.5 for -7.5.
llvm::Value *MathBody::Remainder(llvm::Value *x, llvm::Value *y, int floatMode) {
  llvm::Value *d = ir.CreateFDiv(x, y);
  llvm::Value *w = ir.CreateFSub(d, ir.CreateSIToFP(ToInt(d), floatType));
  llvm::Value *result = ir.CreateFMul(w, y);
  if (floatMode == kFloatModeFast)
    return result;
  // A zero remainder keeps the sign of x, as every remainder does.
  result = ir.CreateCopySign(result, x);
  llvm::Value *infinity = I(0x7F800000);
  llvm::Value *r1 = Unlikely(ir.CreateICmpEQ(ir.CreateAnd(Bits(y), I(0x7FFFFFFF)), infinity), x,
                             result);
  // Must enclose the select on y: when both operands are infinite the result is NaN, not x. A zero
  // y needs no select, since the arithmetic above already ends in NaN.
  return Unlikely(ir.CreateICmpEQ(ir.CreateAnd(Bits(x), I(0x7FFFFFFF)), infinity), QuietNaN(), r1);
}

// Half, double and scalable vectors are turned down here.
bool ReturnsFloats(const llvm::Function &function) {
  llvm::Type *type = function.getReturnType();
  if (type->isFloatTy())
    return true;
  auto *vector = llvm::dyn_cast<llvm::FixedVectorType>(type);
  return vector && vector->getElementType()->isFloatTy();
}

} // namespace

// Returns false with the declaration untouched, or true once it has a body.
bool ImplementMathFunction(llvm::Function &declaration, const TargetMachineRecord &record,
                           bool finalising) {
  if (finalising || record.floatPrecision != kLowestPrecision || !ReturnsFloats(declaration))
    return false;
  llvm::StringRef operation;
  const uint32_t code = ParseIntrinsicFunctionName(declaration, operation);
  const unsigned operands = code == kIntrinsicFmod ? 2 : 1;
  switch (code) {
  case kIntrinsicExp10: case kIntrinsicExp2: case kIntrinsicExp: case kIntrinsicFmod:
  case kIntrinsicLog10: case kIntrinsicLog: case kIntrinsicLog2:
    break;
  default:
    return false;
  }
  llvm::Type *type = declaration.getReturnType();
  if (declaration.arg_size() != operands)
    return false;
  // MathBody builds all values and constants in one type, so every operand must have exactly the
  // return type.
  for (const llvm::Argument &argument : declaration.args())
    if (argument.getType() != type)
      return false;

  // From here on the declaration is being given a body, so no check may follow that could still
  // decline.
  FunctionBodyBuilder *builder = BeginFunctionBody(declaration, nullptr);
  MathBody body(builder->ir, type);
  llvm::Value *x = declaration.getArg(0);
  const int mode = record.floatMode;
  static const float kExpScale = 1.4426950216293335f, kExpStep = 0.6931471824645996f;
  static const float kExp10Scale = 3.321928024291992f, kExp10Step = 0.3010300099849701f;
  llvm::Value *result = nullptr;
  switch (code) {
  case kIntrinsicLog2:
    result = body.Log2(x, mode);
    break;
  // The factor is positive, so the infinities and NaN chosen by Log2 survive the scaling.
  case kIntrinsicLog:
    result = builder->ir.CreateFMul(body.Log2(x, mode), body.F(0.6931471824645996f));
    break;
  case kIntrinsicLog10:
    result = builder->ir.CreateFMul(body.Log2(x, mode), body.F(0.3010300099849701f));
    break;
  case kIntrinsicExp:
    result = body.Exponential(x, &kExpScale, &kExpStep,
                              {1.0000026226043701f, 0.9997925758361816f, 0.5025349259376526f,
                               0.156171977519989f, 0.058636028319597244f},
                              mode);
    break;
  case kIntrinsicExp2:
    result = body.Exponential(x, nullptr, nullptr,
                              {1.0000026226043701f, 0.6930034160614014f, 0.24144434928894043f,
                               0.05200924351811409f, 0.01353518757969141f},
                              mode);
    break;
  case kIntrinsicExp10:
    result = body.Exponential(x, &kExp10Scale, &kExp10Step,
                              {1.0000026226043701f, 2.302107334136963f, 2.6643917560577393f,
                               1.906543254852295f, 1.6482921838760376f},
                              mode);
    break;
  // Only kIntrinsicFmod gets here; the first switch has returned for every other code, and
  // arg_size was checked to be 2.
  default:
    result = body.Remainder(x, declaration.getArg(1), mode);
    break;
  }
  FinishOwnBody(builder, declaration, result);
  return true;
}

} // namespace zelto
