/*
 * Gives declared intrinsic functions a body of IR. ImplementIntrinsicFunction turns the function's
 * name into a code, and BuildBody chooses the instructions for it from the operand types, the CPU
 * and the float mode. A value of the declared return type is returned from the body and the
 * function becomes internal; otherwise the started blocks are removed again. These bodies are
 * built only in the finalising call, while the earlier call handles nothing but the remainder.
 */
#include "intrinsics/intrinsic_bodies.h"

#include "codegen/target_machine.h"
#include "context/arithmetic.h"
#include "context/function_bodies.h"
#include "context/function_settings.h"
#include "intrinsics/cpu_target.h"
#include "intrinsics/intrinsic_names.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Intrinsics.h>
#include <llvm/IR/Module.h>

namespace zelto {
namespace {

// Compared with the record's floatMode, so these must keep that field's numbering.
constexpr int kFloatModeDeterministic = 2;
constexpr int kFloatModeFast = 3;

// getScalarType gives a vector's element type and a scalar's own type, so both tests serve scalars
// and vectors alike.
bool HasFloatElements(llvm::Type *type) { return type->getScalarType()->isFloatingPointTy(); }
bool HasIntegerElements(llvm::Type *type) { return type->getScalarType()->isIntegerTy(); }

// One call of an LLVM intrinsic overloaded on the first operand's type. With strict set, the
// intrinsic's declaration is marked strictfp.
llvm::Value *CallOverloaded(FunctionBodyBuilder &builder, llvm::Intrinsic::ID id,
                            llvm::ArrayRef<llvm::Value *> operands, bool strict,
                            llvm::ArrayRef<llvm::Value *> extra = {}) {
  // Only the first operand's type selects the overload, so operands must not be empty and the
  // intrinsic must have a single overloaded type. Arguments of a fixed type, such as the i1 flag
  // of cttz, go in extra.
  llvm::Function *intrinsic = llvm::Intrinsic::getOrInsertDeclaration(
      builder.module(), id, {operands[0]->getType()});
  // The attribute lands on the module's one declaration for this type, not on this call, so other
  // calls of that declaration share it.
  if (strict)
    intrinsic->addFnAttr(llvm::Attribute::StrictFP);
  llvm::SmallVector<llvm::Value *, 4> arguments(operands.begin(), operands.end());
  arguments.append(extra.begin(), extra.end());
  return builder.ir.CreateCall(intrinsic, arguments);
}

// Integer max and min as a compare and select.
llvm::Value *IntegerMaxMin(FunctionBodyBuilder &builder, llvm::Value *a, llvm::Value *b, bool max,
                           bool isUnsigned) {
  // Signedness matters only in this compare: of 0xFFFFFFFF and 1, the unsigned max picks the first
  // and the signed max picks 1.
  llvm::Value *pick = EmitCompare(builder, max ? Comparison::GreaterThan : Comparison::LessThan,
                                  a, b, isUnsigned);
  return builder.ir.CreateSelect(pick, a, b);
}

// max and min of floating-point operands: a NaN in either operand gives a NaN, except in fast
// mode, which compares once.
llvm::Value *FloatMaxMin(FunctionBodyBuilder &builder, llvm::Value *a, llvm::Value *b, bool max,
                         int floatMode) {
  llvm::IRBuilderBase &ir = builder.ir;
  llvm::Value *pick = max ? ir.CreateFCmpOGT(a, b) : ir.CreateFCmpOLT(a, b);
  if (floatMode == kFloatModeFast)
    return ir.CreateSelect(pick, a, b);
  // An ordered compare is false when either operand is NaN, so the inner select decides. max(NaN,
  // 2) finds a unordered with itself and returns it; max(2, NaN) falls through to b, the NaN.
  // Equal operands also give b, so max(+0, -0) is -0.
  return ir.CreateSelect(pick, a, ir.CreateSelect(ir.CreateFCmpUNO(a, a), a, b));
}

// Outside fast mode a single NaN operand is ignored, so maxnum(2, NaN) is 2, where FloatMaxMin
// gives NaN. Fast mode does not keep this: a failed compare returns b, so the same call gives NaN.
llvm::Value *FloatMaxMinNum(FunctionBodyBuilder &builder, llvm::Value *a, llvm::Value *b, bool max,
                            int floatMode) {
  llvm::IRBuilderBase &ir = builder.ir;
  if (floatMode == kFloatModeFast)
    return ir.CreateSelect(max ? ir.CreateFCmpOGT(a, b) : ir.CreateFCmpOLT(a, b), a, b);
  // CreateConstrainedFPCall appends the builder's default exception behaviour; these two
  // intrinsics take no rounding mode.
  if (ir.getIsFPConstrained())
    return ir.CreateConstrainedFPCall(
        llvm::Intrinsic::getOrInsertDeclaration(
            builder.module(),
            max ? llvm::Intrinsic::experimental_constrained_maxnum
                : llvm::Intrinsic::experimental_constrained_minnum,
            {a->getType()}),
        {a, b});
  return max ? ir.CreateMaxNum(a, b) : ir.CreateMinNum(a, b);
}

llvm::Value *Sign(FunctionBodyBuilder &builder, llvm::Value *a) {
  llvm::IRBuilderBase &ir = builder.ir;
  llvm::Type *type = a->getType();
  llvm::Value *zero = llvm::Constant::getNullValue(type);
  if (HasFloatElements(type)) {
    llvm::Value *one = ir.CreateCopySign(llvm::ConstantFP::get(type, 1.0), a);
    // The compare is unordered or equal, so a NaN gives 0 just as both zeros do. Other values give
    // 1 with the sign of a: -2.5 becomes -1.
    return ir.CreateSelect(ir.CreateFCmpUEQ(a, zero), zero, one);
  }
  // Lanes are read as signed, and all ones is -1. A zero lane gets 1 here, which is why the outer
  // select must replace it.
  llvm::Value *signOf = ir.CreateSelect(ir.CreateICmpSLT(a, zero),
                                        llvm::Constant::getAllOnesValue(type),
                                        llvm::ConstantInt::get(type, 1));
  return ir.CreateSelect(ir.CreateICmpEQ(a, zero), zero, signOf);
}

llvm::Value *Abs(FunctionBodyBuilder &builder, llvm::Value *a) {
  if (HasFloatElements(a->getType()))
    return builder.ir.CreateUnaryIntrinsic(llvm::Intrinsic::fabs, a);
  llvm::Value *zero = llvm::Constant::getNullValue(a->getType());
  return builder.ir.CreateSelect(
      EmitCompare(builder, Comparison::GreaterOrEqual, a, zero, false), a, EmitNeg(builder, a));
}

// Three-lane counts on Arm go through a four-lane vector; the function is kept out of line
// and unoptimised there.
llvm::Value *TrailingZeros(FunctionBodyBuilder &builder, llvm::Function &function, llvm::Value *a,
                           int cpu) {
  llvm::IRBuilderBase &ir = builder.ir;
  // False for the intrinsic's "zero is poison" flag: a zero lane then gives the lane's bit width,
  // 32 for a 32-bit lane, instead of poison.
  llvm::Value *noPoison = ir.getFalse();
  auto *vector = llvm::dyn_cast<llvm::FixedVectorType>(a->getType());
  if (!vector || vector->getNumElements() != 3 ||
      !(IsArmTargetCpu(cpu) || IsAArch64TargetCpu(cpu)))
    return CallOverloaded(builder, llvm::Intrinsic::cttz, {a}, false, {noPoison});

  // LLVM accepts optnone only together with noinline, so the two must stay paired.
  SetFunctionAttribute(function, kAttrOptNone);
  SetFunctionAttribute(function, kAttrNoInline);
  llvm::Type *element = vector->getElementType();
  // Lane 3 is never filled. cttz works lane by lane, so its poison cannot reach the three lanes
  // copied back.
  llvm::Value *wide = llvm::PoisonValue::get(llvm::FixedVectorType::get(element, 4));
  for (unsigned lane = 0; lane < 3; ++lane)
    wide = ir.CreateInsertElement(wide, ir.CreateExtractElement(a, lane), lane);
  llvm::Value *counted = CallOverloaded(builder, llvm::Intrinsic::cttz, {wide}, false, {noPoison});
  llvm::Value *result = llvm::PoisonValue::get(vector);
  for (unsigned lane = 0; lane < 3; ++lane)
    result = ir.CreateInsertElement(result, ir.CreateExtractElement(counted, lane), lane);
  return result;
}

// An LLVM intrinsic of a floating-point operand, marked strictfp.
llvm::Intrinsic::ID FloatIntrinsicOf(uint32_t code) {
  switch (code) {
  case kIntrinsicCos: return llvm::Intrinsic::cos;
  case kIntrinsicExp2: return llvm::Intrinsic::exp2;
  case kIntrinsicExp: return llvm::Intrinsic::exp;
  case kIntrinsicLog10: return llvm::Intrinsic::log10;
  case kIntrinsicLog: return llvm::Intrinsic::log;
  case kIntrinsicSin: return llvm::Intrinsic::sin;
  case kIntrinsicLog2: return llvm::Intrinsic::log2;
  case kIntrinsicPow: return llvm::Intrinsic::pow;
  case kIntrinsicSqrt: return llvm::Intrinsic::sqrt;
  case kIntrinsicFloor: return llvm::Intrinsic::floor;
  case kIntrinsicCeil: return llvm::Intrinsic::ceil;
  case kIntrinsicTrunc: return llvm::Intrinsic::trunc;
  // round takes halves away from zero, 2.5 to 3; rint follows the rounding mode, by default halves
  // to even, 2.5 to 2.
  case kIntrinsicRound: return llvm::Intrinsic::round;
  case kIntrinsicRint: return llvm::Intrinsic::rint;
  default: return llvm::Intrinsic::not_intrinsic;
  }
}

// fma is fused where the instruction always exists and wherever results must not depend on
// the CPU; elsewhere it is a multiply and an add.
bool FusesMultiplyAdd(const TargetMachineRecord &record) {
  switch (record.cpu) {
  case kCpuAvx2:
  case kCpuArmv8a:
  case kCpuArmv8aHalfFp:
  case kCpuArmv9a:
    return true;
  default:
    // A fused operation rounds once and a separate multiply and add twice, so last bits can
    // differ. Deterministic mode therefore fuses even on CPUs without the instruction, where LLVM
    // lowers fma to a library call.
    return record.floatMode == kFloatModeDeterministic;
  }
}

// The body's value, or null when the code has no body here or the operands do not fit it.
llvm::Value *BuildBody(FunctionBodyBuilder &builder, llvm::Function &function, uint32_t code,
                       const TargetMachineRecord &record) {
  llvm::IRBuilderBase &ir = builder.ir;
  const unsigned count = function.arg_size();
  auto arg = [&](unsigned index) -> llvm::Value * { return function.getArg(index); };
  if (count == 0)
    return nullptr;
  // The first argument's element type alone chooses between the floating-point and integer forms
  // below.
  llvm::Type *type = arg(0)->getType();
  const bool isFloat = HasFloatElements(type);
  const bool isInteger = HasIntegerElements(type);
  const int cpu = record.cpu, mode = record.floatMode;

  // not_intrinsic is zero, so codes outside FloatIntrinsicOf skip this block and reach the switch.
  if (llvm::Intrinsic::ID id = FloatIntrinsicOf(code)) {
    const unsigned operands = code == kIntrinsicPow ? 2 : 1;
    if (!isFloat || count < operands)
      return nullptr;
    llvm::SmallVector<llvm::Value *, 2> values;
    for (unsigned i = 0; i < operands; ++i)
      values.push_back(arg(i));
    return CallOverloaded(builder, id, values, /*strict=*/true);
  }

  switch (code) {
  case kIntrinsicDot:
    return count == 2 ? EmitLaneSum(builder, EmitMul(builder, arg(0), arg(1), false)) : nullptr;
  case kIntrinsicCompress:
    return count == 3 ? EmitCompress(builder, arg(0), arg(1), arg(2), cpu) : nullptr;
  case kIntrinsicPopcount:
    return isInteger ? CallOverloaded(builder, llvm::Intrinsic::ctpop, {arg(0)}, true) : nullptr;
  case kIntrinsicLzcnt:
    return isInteger ? CallOverloaded(builder, llvm::Intrinsic::ctlz, {arg(0)}, false,
                                      {ir.getFalse()})
                     : nullptr;
  case kIntrinsicTzcnt:
    return isInteger ? TrailingZeros(builder, function, arg(0), cpu) : nullptr;
  case kIntrinsicFma:
  case kIntrinsicMad:
    if (count != 3)
      return nullptr;
    // mad is emitted as a separate multiply and add on every CPU, and so is fma on integers.
    if (code == kIntrinsicFma && isFloat && FusesMultiplyAdd(record))
      return CallOverloaded(builder, llvm::Intrinsic::fma, {arg(0), arg(1), arg(2)}, false);
    return EmitAdd(builder, EmitMul(builder, arg(0), arg(1), false), arg(2), false);
  case kIntrinsicCopysign:
    return isFloat && count == 2 ? ir.CreateCopySign(arg(0), arg(1)) : nullptr;
  case kIntrinsicSign:
    return Sign(builder, arg(0));
  case kIntrinsicAbs:
    return Abs(builder, arg(0));
  case kIntrinsicMax:
  case kIntrinsicMaxUnsigned:
  case kIntrinsicMin:
  case kIntrinsicMinUnsigned:
  case kIntrinsicMaxnum:
  case kIntrinsicMinnum: {
    if (count != 2)
      return nullptr;
    const bool max =
        code == kIntrinsicMax || code == kIntrinsicMaxUnsigned || code == kIntrinsicMaxnum;
    // Integer operands are handled first, so maxnum and minnum on integers become signed max and
    // min. For floating-point operands the unsigned codes act like the plain ones.
    if (!isFloat)
      return IntegerMaxMin(builder, arg(0), arg(1), max,
                           code == kIntrinsicMaxUnsigned || code == kIntrinsicMinUnsigned);
    if (code == kIntrinsicMaxnum || code == kIntrinsicMinnum)
      return FloatMaxMinNum(builder, arg(0), arg(1), max, mode);
    return FloatMaxMin(builder, arg(0), arg(1), max, mode);
  }
  case kIntrinsicCmax:
  case kIntrinsicCmaxUnsigned:
  case kIntrinsicCmin:
  case kIntrinsicCminUnsigned:
    return EmitLaneMaxMin(builder, arg(0), code == kIntrinsicCmax || code == kIntrinsicCmaxUnsigned,
                          code == kIntrinsicCmaxUnsigned || code == kIntrinsicCminUnsigned, cpu,
                          mode);
  case kIntrinsicCsum:
    return EmitLaneSum(builder, arg(0));
  case kIntrinsicBitmask:
    return llvm::isa<llvm::FixedVectorType>(type) ? EmitBitMask(builder, arg(0), cpu) : nullptr;
  case kIntrinsicAny:
  case kIntrinsicAll:
    return EmitAnyAll(builder, arg(0), code == kIntrinsicAll, cpu);
  default:
    return nullptr;
  }
}

} // namespace

// The result must already have the function's return type. The linkage changes only once the body
// exists, because LLVM does not allow an internal function without one.
void FinishOwnBody(FunctionBodyBuilder *builder, llvm::Function &function, llvm::Value *result) {
  EmitReturn(*builder, result);
  EndFunctionBody(builder);
  MakeProvidedBodyInternal(function);
  function.addFnAttr(llvm::Attribute::InlineHint);
}

void DiscardStartedBody(llvm::Function &function) {
  // Blocks can use each other's values and branch to each other, and LLVM does not allow deleting
  // a value that still has uses. Dropping all operands first lets the second loop erase the blocks
  // in any order.
  for (llvm::BasicBlock &block : function)
    block.dropAllReferences();
  while (!function.empty())
    function.begin()->eraseFromParent();
}

// Internal linkage permits only default visibility and no DLL import or export, so whatever the
// declaration carried is reset. An internal symbol also cannot clash with one of the same name in
// another module.
void MakeProvidedBodyInternal(llvm::Function &function) {
  function.setLinkage(llvm::GlobalValue::InternalLinkage);
  function.setVisibility(llvm::GlobalValue::DefaultVisibility);
  function.setDLLStorageClass(llvm::GlobalValue::DefaultStorageClass);
  function.setDSOLocal(true);
}

// Returns true only when the function was given a body.
bool ImplementIntrinsicFunction(llvm::Function &declaration, const TargetMachineRecord &record,
                                bool finalising) {
  llvm::StringRef operation;
  uint32_t code = ParseIntrinsicFunctionName(declaration, operation);
  // The plain C names are matched only when parsing finds no code; they then become llvm.sqrt like
  // the intrinsic itself.
  if (code == kIntrinsicNone &&
      (declaration.getName() == "sqrt" || declaration.getName() == "sqrtf"))
    code = kIntrinsicSqrt;

  // In the earlier call every code but fmod returns false untouched and waits for the finalising
  // one. There fmod has no case in BuildBody, so it returns false.
  if (!finalising)
    return code == kIntrinsicFmod && ImplementWidenedRemainder(declaration);

  FunctionBodyBuilder *builder = BeginFunctionBody(declaration, nullptr);
  llvm::Value *result = BuildBody(*builder, declaration, code, record);
  // The type test catches signatures that differ from the operation's: ctpop of an i64 yields an
  // i64, so a popcount declared to return i32 is turned down.
  if (!result || result->getType() != declaration.getReturnType()) {
    // Nothing was built that the declaration can return: drop the started body.
    EndFunctionBody(builder);
    // Erasing comes after the builder has ended, since it was inserting into these blocks.
    DiscardStartedBody(declaration);
    return false;
  }
  FinishOwnBody(builder, declaration, result);
  return true;
}

} // namespace zelto
