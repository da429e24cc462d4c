// CPU codes of a module: tagging per-CPU functions, reading the bound code, naming and
// classing codes.
#pragma once

#include <llvm/ADT/StringRef.h>
#include <llvm/IR/IRBuilder.h>

#include <cstdint>

namespace llvm {
class Function;
class Module;
class Value;
} // namespace llvm

namespace zelto {

// The TargetCpu codes.
enum TargetCpu : int32_t {
  kCpuAuto = 0, kCpuX86Sse2 = 1, kCpuX86Sse4 = 2, kCpuX64Sse2 = 3, kCpuX64Sse4 = 4,
  kCpuAvx = 5, kCpuAvx2 = 6, kCpuWasm32 = 7, kCpuArmv7a = 8, kCpuArmv8a = 9,
  kCpuArmThumb2 = 10, kCpuArmv8aHalfFp = 11, kCpuArmv9a = 12, kCpuWasm64 = 13,
};

// Name of the module flag that holds the CPU code, and of the function tag that marks
// functions compiled once per CPU.
inline constexpr const char kTargetMetaName[] = "morva.zelto.target.meta";

void TagFunctionWithTargetMeta(llvm::Function &function);
// The CPU code recorded when the module was bound to a target machine; a module without it is
// a fatal error.
int32_t GetModuleTargetCpu(const llvm::Module &module);
// The code's name; empty for codes outside 0 to 13.
llvm::StringRef GetTargetCpuName(uint32_t code);
bool IsX86TargetCpu(uint32_t code);
bool IsX64TargetCpu(uint32_t code);
bool IsArmTargetCpu(uint32_t code);
bool IsAArch64TargetCpu(uint32_t code);
// i1 that is true when any lane of the i1 vector is true.
llvm::Value *OrReduceMask(llvm::IRBuilderBase &builder, llvm::Value *mask);

} // namespace zelto
