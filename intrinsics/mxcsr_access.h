// Reading and writing the x86 MXCSR register through two small internal functions that
// are defined in the module on first use.
#pragma once

namespace llvm {
class CallInst;
class Value;
} // namespace llvm

namespace zelto {

struct FunctionBodyBuilder;

inline constexpr const char kReadMxcsrFunctionName[] = "zelto.x86_sse_stmxcsr";
inline constexpr const char kWriteMxcsrFunctionName[] = "zelto.x86_sse_ldmxcsr";

// The register as i32.
llvm::CallInst *EmitReadMxcsr(FunctionBodyBuilder &builder);
void EmitWriteMxcsr(FunctionBodyBuilder &builder, llvm::Value *value);

} // namespace zelto
