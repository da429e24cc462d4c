// Calling conventions adapted to the code generator before emission.
#pragma once

namespace llvm {
class Module;
} // namespace llvm

namespace zelto {

// Every function and every call instruction that uses it take the C convention: the fast
// conventions buy nothing without optimised code generation, and WebAssembly has no use for
// them.
void UseCCallingConvention(llvm::Module &module);

// vectorcall functions, and the calls that call them, become fastcc.
void ReplaceVectorCallWithFastCall(llvm::Module &module);

} // namespace zelto
