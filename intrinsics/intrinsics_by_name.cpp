/*
 * Emits a call or an instruction sequence for an intrinsic given by its textual name. The name
 * alone picks one of three routes: LLVM's own intrinsics, Arm Neon wrapper functions, or a table
 * of handlers that build the operation. The first two compare the operands with the callee's type
 * before creating a call, and a null result tells the caller that the request does not fit.
 * Unsupported Arm triples and missing Neon wrappers are fatal errors instead.
 */
#include "intrinsics/intrinsics_by_name.h"

#include "context/compiler_context.h"
#include "context/fatal_error.h"
#include "context/function_body_builder.h"
#include "context/function_cloning.h"
#include "intrinsics/arm_neon_lookup.h"
#include "intrinsics/emulated_intrinsic_table.h"
#include "intrinsics/llvm_intrinsic_signature.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Intrinsics.h>
#include <llvm/IR/Module.h>
#include <llvm/TargetParser/Triple.h>

namespace zelto {
namespace {

// Whether a call of `type` with these operands is well formed.
bool CallFits(llvm::FunctionType *type, llvm::ArrayRef<llvm::Value *> operands) {
  if (operands.size() < type->getNumParams() ||
      (operands.size() > type->getNumParams() && !type->isVarArg()))
    return false;
  // Types are unique within a context, so pointer comparison is exact and no conversion is
  // attempted. Extra variadic operands are not type-checked.
  for (unsigned i = 0; i < type->getNumParams(); ++i)
    if (operands[i]->getType() != type->getParamType(i))
      return false;
  return true;
}

llvm::IntegerType *ImmediateType(llvm::LLVMContext &context, int32_t width) {
  switch (width) {
  case 8: case 16: case 32: case 64:
    return llvm::IntegerType::get(context, width);
  default:
    return nullptr;
  }
}

// All checks that return null come before the declaration is inserted, so a refused request leaves
// the module unchanged. The overload mask has one bit per argument: with two arguments, mask 6 is
// refused because 6 >> 2 leaves 1. The size test before that shift keeps it below the mask's 32
// bits.
llvm::Value *EmitLlvmIntrinsic(FunctionBodyBuilder &builder, llvm::StringRef name,
                               llvm::ArrayRef<llvm::Value *> arguments, int32_t immediate,
                               uint32_t overloadMask, int32_t immediateWidth,
                               llvm::Type *returnType) {
  llvm::Intrinsic::ID id = llvm::Intrinsic::lookupIntrinsicID(name);
  if (id == llvm::Intrinsic::not_intrinsic)
    return nullptr;
  // A mask bit beyond the arguments selects nothing that exists.
  if (arguments.size() < 32 && overloadMask >> arguments.size() != 0)
    return nullptr;

  llvm::SmallVector<llvm::Type *, 4> overloadTypes;
  // The order must match the intrinsic's overloaded types, where the result precedes the
  // parameters. With a return type and mask 2, the list is the return type followed by the type of
  // argument 1.
  if (returnType)
    overloadTypes.push_back(returnType);
  for (size_t i = 0; i < arguments.size(); ++i)
    if (i < 32 && (overloadMask >> i & 1))
      overloadTypes.push_back(arguments[i]->getType());

  llvm::SmallVector<llvm::Value *, 5> operands(arguments.begin(), arguments.end());
  // kNoImmediate is a reserved value, so it cannot itself be passed as an immediate. Any other
  // value becomes the last operand and must fit the signature like the rest.
  if (immediate != kNoImmediate) {
    llvm::IntegerType *type = ImmediateType(builder.context(), immediateWidth);
    if (!type)
      return nullptr;
    // The value is sign-extended to 64 bits and then cut to the width: -1 becomes all ones at
    // every width, and 300 at width 8 becomes 44.
    operands.push_back(llvm::ConstantInt::get(
        type, static_cast<uint64_t>(static_cast<int64_t>(immediate)), /*IsSigned=*/true,
        /*ImplicitTrunc=*/true));
  }

  llvm::FunctionType *type =
      ResolveIntrinsicFunctionType(builder.context(), id, overloadTypes);
  if (!type || !CallFits(type, operands))
    return nullptr;
  // Operands the intrinsic needs as constants must be constants.
  llvm::AttributeList attributes = llvm::Intrinsic::getAttributes(builder.context(), id, type);
  for (unsigned i = 0; i < type->getNumParams(); ++i)
    if (attributes.hasParamAttr(i, llvm::Attribute::ImmArg) &&
        !llvm::isa<llvm::ConstantInt, llvm::ConstantFP>(operands[i]))
      return nullptr;

  // The module may already use the intrinsic's name for something else.
  llvm::Module &module = *builder.module();
  std::string declarationName = overloadTypes.empty()
                                    ? llvm::Intrinsic::getName(id).str()
                                    : llvm::Intrinsic::getName(id, overloadTypes, &module, type);
  // getNamedValue also finds variables and aliases, not just functions. Only a function of exactly
  // the resolved type may be reused.
  if (llvm::GlobalValue *existing = module.getNamedValue(declarationName)) {
    auto *function = llvm::dyn_cast<llvm::Function>(existing);
    if (!function || function->getFunctionType() != type)
      return nullptr;
  }

  llvm::Function *declaration =
      llvm::Intrinsic::getOrInsertDeclaration(&module, id, overloadTypes);
  return builder.ir.CreateCall(type, declaration, operands, "", nullptr);
}

// A function already in the module under this name is used first, without looking at the triple.
// Otherwise the prototype comes from the wrapper module for the target and is cloned as a
// declaration only, leaving the body to be supplied later.
llvm::Value *EmitArmNeonCall(FunctionBodyBuilder &builder, llvm::StringRef name,
                             llvm::ArrayRef<llvm::Value *> arguments, bool arm64Name) {
  llvm::Module &module = *builder.module();
  llvm::Function *callee = nullptr;
  if (llvm::GlobalValue *existing = module.getNamedValue(name)) {
    callee = llvm::dyn_cast<llvm::Function>(existing);
    if (!callee)
      return nullptr;
  } else {
    const llvm::Triple &triple = module.getTargetTriple();
    const bool aarch64 = triple.isAArch64();
    // Thumb is the 32-bit Arm architecture in its other instruction set.
    if (!aarch64 && !triple.isARM() && !triple.isThumb())
      ReportFatalError("Unsupported Arm triple: `" + triple.str() + "`");
    // The half-precision and dot-product wrappers exist for AArch64 only; no module of a
    // 32-bit target could give their declaration a body.
    llvm::Function *wrapper = nullptr;
    if (!arm64Name || aarch64) {
      // Picks the wrapper module: 2 for names with the arm64 prefix, 1 for other names on AArch64,
      // 0 on 32-bit Arm.
      const int type = arm64Name ? 2 : aarch64 ? 1 : 0;
      wrapper = GetArmNeonModule(GetCompilerContext(module.getContext()), type)->getFunction(name);
    }
    if (!wrapper)
      ReportFatalError("Unable to find Arm Neon function `" + name + "`");
    // Tested before cloning, so operands that do not fit leave no unused declaration behind.
    if (!CallFits(wrapper->getFunctionType(), arguments))
      return nullptr;
    callee = CloneFunctionWithoutBodyToModule(*wrapper, module);
  }
  // Needed for a function found in the module, whose type has not been compared yet.
  if (!CallFits(callee->getFunctionType(), arguments))
    return nullptr;
  return builder.ir.CreateCall(callee->getFunctionType(), callee, arguments, "", nullptr);
}

// The argument count is part of the lookup, so a known name with the wrong number of arguments can
// yield null. The immediate is passed on unchanged, including kNoImmediate.
llvm::Value *EmitEmulatedIntrinsic(FunctionBodyBuilder &builder, llvm::StringRef name,
                                   llvm::ArrayRef<llvm::Value *> arguments, int32_t immediate) {
  const EmulatedIntrinsicEntry *entry = FindEmulatedIntrinsic(name, arguments.size());
  if (!entry || !entry->handler)
    return nullptr;
  return entry->handler(builder, arguments, immediate);
}

} // namespace

// The overload mask, immediate width and return type affect only "llvm." names. A Neon wrapper
// call ignores the immediate too, so its constants must be among the arguments.
llvm::Value *EmitIntrinsicByName(FunctionBodyBuilder &builder, llvm::StringRef name,
                                 llvm::ArrayRef<llvm::Value *> arguments, int32_t immediate,
                                 uint32_t overloadMask, int32_t immediateWidth,
                                 llvm::Type *returnType) {
  if (name.starts_with("llvm."))
    return EmitLlvmIntrinsic(builder, name, arguments, immediate, overloadMask, immediateWidth,
                             returnType);
  if (IsArmNeonWrapperName(name))
    return EmitArmNeonCall(builder, name, arguments, name.starts_with(kArm64WrapperPrefix));
  return EmitEmulatedIntrinsic(builder, name, arguments, immediate);
}

} // namespace zelto
