// The module's own memcpy, memset, memmove and memcmp: loops over vector-width chunks and
// then single bytes, one function per CPU code and length type, shared by every call.
#pragma once

#include <llvm/ADT/STLFunctionalExtras.h>
#include <llvm/ADT/StringRef.h>
#include <llvm/IR/IRBuilder.h>

#include <cstdint>
#include <string>

namespace llvm {
class BasicBlock;
class Function;
class FunctionType;
class Module;
class PHINode;
class Type;
class Value;
} // namespace llvm

namespace zelto {

inline constexpr const char kMemcpyLoopBaseName[] = "zelto.memcpy.inline";
inline constexpr const char kMemsetLoopBaseName[] = "zelto.memset.inline";
inline constexpr const char kMemmoveLoopBaseName[] = "zelto.memmove.inline";
inline constexpr const char kMemcmpLoopBaseName[] = "zelto.memcmp.inline";

// Bytes moved at once: 32 on the AVX codes, 16 on every other code.
uint64_t MemoryChunkWidth(int32_t cpu);

// The base name, the CPU code's suffix (none for auto and the WebAssembly codes), ".i" and
// the length type's bit width.
std::string MakeMemFunctionName(int32_t cpu, llvm::StringRef baseName, llvm::Type *lengthType);

// The function of that name when it has the type; otherwise a new internal function of the
// type (LLVM makes its name unique), with created set. The generated names do not encode
// address spaces, so a function of another type can already hold one.
llvm::Function *GetOrCreateGeneratedFunction(llvm::Module &module, llvm::StringRef name,
                                             llvm::FunctionType *type, bool &created);

// The shared functions that replace the declaration (llvm.memcpy, llvm.memset, llvm.memmove
// or "morva.zelto.memcmp"), of its own type; the length is its third parameter. Built once per
// module; a function of the same name and type is reused as it is.
llvm::Function *BuildMemcpyLoopFunction(int32_t cpu, llvm::Function &declaration);
llvm::Function *BuildMemsetLoopFunction(int32_t cpu, llvm::Function &declaration);
llvm::Function *BuildMemmoveLoopFunction(int32_t cpu, llvm::Function &declaration);
// 0 when equal, else -1 or 1 by the first differing byte compared unsigned.
llvm::Function *BuildMemcmpFunction(int32_t cpu, llvm::Function &declaration);

struct CountedLoop {
  llvm::BasicBlock *footer;
  // The first index the loop did not handle.
  llvm::PHINode *remaining;
};

// A loop over every index i from start, by step, while i + step <= limit (unsigned), appended
// after the preheader, which it ends. The body gets the builder inside the loop and the index
// and may leave the builder in a block of its own making.
CountedLoop EmitCountedLoop(llvm::BasicBlock &preheader, llvm::Value *start, llvm::Value *limit,
                            llvm::Value *step,
                            llvm::function_ref<void(llvm::IRBuilder<> &, llvm::Value *)> body);

} // namespace zelto
