// The floating-point remainder of half and float operands: x - trunc(x / y) * y computed in
// the next wider type, which is exact while the quotient is small enough; lanes with a larger
// quotient take an exact integer remainder of the significands instead.
#include "intrinsics/intrinsic_bodies.h"

#include "context/function_bodies.h"
#include "context/function_settings.h"
#include "intrinsics/cpu_target.h"
#include "intrinsics/exact_floating_point.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/InstrTypes.h>
#include <llvm/IR/Intrinsics.h>

namespace zelto {
namespace {

// Both significands are shifted by at most this many bits per step, so that the shifted
// remainder stays below 2^64; seven steps cover every exponent difference of float.
constexpr unsigned kShiftPerStep = 40;
constexpr unsigned kSteps = 7;

llvm::Type *WithElement(llvm::Type *shape, llvm::Type *element) {
  if (auto *vector = llvm::dyn_cast<llvm::VectorType>(shape))
    return llvm::VectorType::get(element, vector->getElementCount());
  return element;
}

// The exact remainder of float lanes: x = mx * 2^kx and y = my * 2^ky with integer
// significands, and (mx * 2^(kx - ky)) mod my is reduced a few bits at a time. Lanes where
// `use` is clear get a harmless divisor; their result is not used.
llvm::Value *ExactFloatRemainder(llvm::IRBuilderBase &ir, llvm::Value *x, llvm::Value *y,
                                 llvm::Value *use) {
  llvm::Type *i32 = WithElement(x->getType(), ir.getInt32Ty());
  llvm::Type *i64 = WithElement(x->getType(), ir.getInt64Ty());
  auto c32 = [&](uint32_t value) { return llvm::ConstantInt::get(i32, value); };
  auto c64 = [&](uint64_t value) { return llvm::ConstantInt::get(i64, value); };

  auto split = [&](llvm::Value *value, llvm::Value *&significand, llvm::Value *&exponent) {
    llvm::Value *magnitude = ir.CreateAnd(ir.CreateBitCast(value, i32), c32(0x7fffffff));
    llvm::Value *biased = ir.CreateLShr(magnitude, c32(23));
    llvm::Value *normal = ir.CreateICmpNE(biased, c32(0));
    significand = ir.CreateOr(ir.CreateAnd(magnitude, c32(0x7fffff)),
                              ir.CreateSelect(normal, c32(0x800000), c32(0)));
    exponent = ir.CreateSelect(normal, biased, c32(1)); // subnormals share exponent 1
  };
  llvm::Value *mx, *kx, *my, *ky;
  split(x, mx, kx);
  split(y, my, ky);

  llvm::Value *divisor = ir.CreateSelect(use, ir.CreateZExt(my, i64), c64(1));
  llvm::Value *difference = ir.CreateSelect(use, ir.CreateSub(kx, ky), c32(0));
  difference = ir.CreateZExt(
      ir.CreateSelect(ir.CreateICmpSLT(difference, c32(0)), c32(0), difference), i64);
  llvm::Value *remainder = ir.CreateURem(ir.CreateZExt(mx, i64), divisor);
  for (unsigned step = 0; step < kSteps; ++step) {
    llvm::Value *shift = ir.CreateSelect(ir.CreateICmpULT(difference, c64(kShiftPerStep)),
                                         difference, c64(kShiftPerStep));
    remainder = ir.CreateURem(ir.CreateShl(remainder, shift), divisor);
    difference = ir.CreateSub(difference, shift);
  }

  // remainder * 2^(ky - 150) is exact in double, and representable in float.
  llvm::Type *doubleType = WithElement(x->getType(), ir.getDoubleTy());
  llvm::Value *scaleBits = ir.CreateShl(
      ir.CreateZExt(ir.CreateAdd(ky, c32(1023 - 150)), i64), c64(52));
  llvm::Value *value = ir.CreateFMul(ir.CreateUIToFP(remainder, doubleType),
                                     ir.CreateBitCast(scaleBits, doubleType));
  return ir.CreateCopySign(ir.CreateFPTrunc(value, x->getType()), x);
}

} // namespace

bool ImplementWidenedRemainder(llvm::Function &declaration) {
  llvm::Type *type = declaration.getReturnType();
  llvm::Type *element = type->getScalarType();
  if ((!element->isHalfTy() && !element->isFloatTy()) || declaration.arg_size() != 2 ||
      declaration.getArg(0)->getType() != type || declaration.getArg(1)->getType() != type)
    return false;
  const bool half = element->isHalfTy();
  FunctionBodyBuilder *builder = BeginFunctionBody(declaration, nullptr);
  llvm::IRBuilderBase &ir = builder->ir;
  llvm::Value *x = declaration.getArg(0), *y = declaration.getArg(1);

  llvm::Type *wide = WithElement(type, half ? ir.getFloatTy() : ir.getDoubleTy());
  llvm::Value *xw = ir.CreateFPExt(x, wide), *yw = ir.CreateFPExt(y, wide);
  llvm::Value *quotient = ir.CreateFDiv(xw, yw);
  llvm::Value *truncated = ir.CreateUnaryIntrinsic(llvm::Intrinsic::trunc, quotient);
  llvm::Value *fast = ir.CreateFPTrunc(ir.CreateFSub(xw, ir.CreateFMul(truncated, yw)), type);
  // A zero remainder keeps the sign of x, as every remainder does.
  fast = ir.CreateCopySign(fast, x);
  llvm::Value *smaller = ir.CreateFCmpOLT(ir.CreateUnaryIntrinsic(llvm::Intrinsic::fabs, x),
                                          ir.CreateUnaryIntrinsic(llvm::Intrinsic::fabs, y));
  llvm::Value *result = ir.CreateSelect(smaller, x, fast);

  // The wide form is exact while |x / y| stays below this bound (the quotient's rounding
  // cannot reach the next integer, and trunc(x / y) * y needs no rounding).
  const double limit = half ? 4096.0 : 268435456.0;
  llvm::Value *magnitude = ir.CreateUnaryIntrinsic(llvm::Intrinsic::fabs, quotient);
  llvm::Value *slow = ir.CreateAnd(
      ir.CreateFCmpOGE(magnitude, llvm::ConstantFP::get(wide, limit)),
      ir.CreateFCmpONE(magnitude, llvm::ConstantFP::getInfinity(wide)));
  llvm::Value *anySlow =
      llvm::isa<llvm::VectorType>(type) ? OrReduceMask(ir, slow) : slow;

  llvm::BasicBlock *entry = ir.GetInsertBlock();
  llvm::BasicBlock *exact = CreateLabel(*builder, "exact");
  llvm::BasicBlock *done = CreateLabel(*builder, "done");
  EmitGotoIfElse(*builder, anySlow, *exact, *done);
  EmitLabel(*builder, *exact);
  llvm::Value *xf = half ? ir.CreateFPExt(x, wide) : x;
  llvm::Value *yf = half ? ir.CreateFPExt(y, wide) : y;
  llvm::Value *exactValue = ExactFloatRemainder(ir, xf, yf, slow);
  if (half)
    exactValue = ir.CreateFPTrunc(exactValue, type);
  llvm::Value *merged = ir.CreateSelect(slow, exactValue, result);
  llvm::BasicBlock *exactEnd = ir.GetInsertBlock();
  EmitGoto(*builder, *done);
  EmitLabel(*builder, *done);
  llvm::PHINode *phi = ir.CreatePHI(type, 2);
  phi->addIncoming(result, entry);
  phi->addIncoming(merged, exactEnd);
  EmitReturn(*builder, phi);
  EndFunctionBody(builder);
  MarkExactFloatingPoint(declaration);

  SetFunctionLinkage(declaration, kLinkageInternalAlt);
  // The calls made before were made with the C convention; they follow the new one.
  for (llvm::User *user : declaration.users())
    if (auto *call = llvm::dyn_cast<llvm::CallBase>(user))
      if (call->getCalledOperand() == &declaration)
        call->setCallingConv(declaration.getCallingConv());
  return true;
}

} // namespace zelto
