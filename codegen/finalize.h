// Module finalisation: bodies for the remaining declarations, the floating-point mode and the
// code-generation attributes of every defined function.
#pragma once

#include <cstdint>

namespace llvm {
class Function;
class Module;
} // namespace llvm

namespace zelto {
struct IntrinsicProvider;
struct TargetMachineRecord;

// Mode 3 gives the floating-point arithmetic, comparisons and floating-point-valued calls of
// every defined function all seven fast-math flags, except on the instructions of the system's
// exact math code (see intrinsics/exact_floating_point.h), which keep theirs; every other mode
// from 2 up (read as unsigned) clears them everywhere; modes 0 and 1 leave them alone.
void SetFloatModeFastMathFlags(llvm::Module &module, int32_t floatMode);

// Offers every declaration, in module order and including those the provider appends on the
// way, to the provider with the finalising flag set; then applies the record's floating-point
// mode and the attributes.
void FinalizeModule(llvm::Module &module, const TargetMachineRecord &record,
                    const IntrinsicProvider &provider);
void FinalizeModule(llvm::Module &module, const TargetMachineRecord &record);

} // namespace zelto
