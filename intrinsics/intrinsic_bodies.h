// Bodies of the coded intrinsic operations: LLVM intrinsics where one exists, target-dependent
// sequences otherwise (reductions, bit masks, compress), and, when asked outside
// finalisation, the widened floating-point remainder.
#pragma once

namespace llvm {
class Function;
class Value;
} // namespace llvm

namespace zelto {

struct FunctionBodyBuilder;
struct TargetMachineRecord;

// Gives the declaration its body and answers true, or answers false for codes (and operand
// types) it does not handle. With finalising set it builds the table of bodies; with it clear
// only the float and half remainder.
bool ImplementIntrinsicFunction(llvm::Function &declaration, const TargetMachineRecord &record,
                                bool finalising);

// What every body the provider writes ends with: internal, default visibility and DLL
// storage, dso_local.
void MakeProvidedBodyInternal(llvm::Function &function);
// Returns the value, ends the body and makes the function an internal inline-hinted body:
// how the system's own bodies end.
void FinishOwnBody(FunctionBodyBuilder *builder, llvm::Function &function, llvm::Value *result);
// Removes the blocks of a body that was begun and then found not to fit; the function is a
// declaration again, with its settings unchanged.
void DiscardStartedBody(llvm::Function &function);

// Reductions and masks (intrinsic_reductions.cpp). The cpu and floatMode are the record's.
llvm::Value *EmitLaneSum(FunctionBodyBuilder &builder, llvm::Value *a);
llvm::Value *EmitLaneMaxMin(FunctionBodyBuilder &builder, llvm::Value *a, bool max,
                            bool isUnsigned, int cpu, int floatMode);
llvm::Value *EmitBitMask(FunctionBodyBuilder &builder, llvm::Value *a, int cpu);
llvm::Value *EmitAnyAll(FunctionBodyBuilder &builder, llvm::Value *a, bool all, int cpu);

// compress (intrinsic_compress.cpp): returns the number of selected lanes.
llvm::Value *EmitCompress(FunctionBodyBuilder &builder, llvm::Value *a, llvm::Value *destination,
                          llvm::Value *mask, int cpu);

// The remainder of half and float operands (and vectors of them) computed in the next wider
// type (widened_remainder.cpp); false for other types.
bool ImplementWidenedRemainder(llvm::Function &declaration);

} // namespace zelto
