// Checking a by-name request for an LLVM intrinsic before anything is declared: the
// overload types must be the ones the intrinsic's signature derives from its own type.
#pragma once

#include <llvm/ADT/ArrayRef.h>
#include <llvm/IR/Intrinsics.h>

namespace llvm {
class FunctionType;
class LLVMContext;
class Type;
} // namespace llvm

namespace zelto {

// The function type of intrinsic `id` for these overload types, or null when they are too
// few, too many or of kinds the intrinsic does not accept (an integer for a floating-point
// overload, a scalar where a vector is needed). Never asserts on a bad list.
llvm::FunctionType *ResolveIntrinsicFunctionType(llvm::LLVMContext &context, llvm::Intrinsic::ID id,
                                                 llvm::ArrayRef<llvm::Type *> overloadTypes);

} // namespace zelto
