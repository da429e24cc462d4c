// Bodies of Arm Neon wrapper declarations ("zelto_armneon_" and "zelto_arm64_" names),
// copied from the embedded Neon modules at finalisation.
#pragma once

#include <llvm/ADT/StringRef.h>

#include <string>

namespace llvm {
class Function;
} // namespace llvm

namespace zelto {
struct TargetMachineRecord;

inline constexpr llvm::StringLiteral kArmNeonWrapperPrefix = "zelto_armneon_";
inline constexpr llvm::StringLiteral kArm64WrapperPrefix = "zelto_arm64_";

// True for names that begin with either wrapper prefix.
bool IsArmNeonWrapperName(llvm::StringRef name);

// The target features (LLVM's "+name" form) that the function's "target-features" asks for
// and the record's target machine lacks, comma-separated; empty when it has them all.
std::string MissingArmNeonTargetFeatures(const llvm::Function &wrapper,
                                         const TargetMachineRecord &record);

// The intrinsic provider's Arm Neon operation: gives a declaration with a wrapper name the
// wrapper's body, from module type 1 (then 2) for AArch64 CPU codes and type 0 otherwise,
// and marks it internal and always inlined. A wrapper name that no consulted module holds,
// a declaration whose type differs from the wrapper's, and a wrapper whose target features
// the CPU lacks end with a fatal error. The finalising flag is not read.
bool LookupArmNeonFunction(llvm::Function &declaration, const TargetMachineRecord &record,
                           bool finalising);

} // namespace zelto
