// Function declarations: the builder that collects a function's parameters and creates the
// llvm::Function with its parameter attributes and the metadata the passes read later.
#pragma once

#include "context/function_settings.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/ADT/StringRef.h>

#include <cstdint>
#include <string>

namespace llvm {
class Constant;
class Function;
class Module;
class Type;
} // namespace llvm

namespace zelto {

// Function metadata written when a function is declared.
inline constexpr const char kFunctionAssumptionMetaName[] = "morva.zelto.function.assumption";
inline constexpr const char kMzaaMetaName[] = "mzaa.";
inline constexpr const char kIndexMetaName[] = "zelto.index.meta";

// Parameter extension codes.
enum ParameterExtension : int { kExtensionSign = 1, kExtensionZero = 2 };
// Parameter kind codes.
enum ParameterKind : int {
  kParameterByVal = 1,        // by-value aggregate behind a pointer
  kParameterStructReturn = 2, // structure return slot
  kParameterInReg = 3,
  kParameterNonNullNoCapture = 4,
};

struct FunctionParameterDecl {
  std::string name;
  llvm::Type *type = nullptr;
  bool noAlias = false;
  int extension = 0;
  int kind = 0;
  llvm::Constant *rangeLow = nullptr;
  llvm::Constant *rangeHigh = nullptr;
  int rangeSignedness = 0; // 1 signed, anything else unsigned
  llvm::Type *pointeeType = nullptr; // for the by-value and structure-return kinds
};

struct FunctionDeclBuilder {
  llvm::Module *module = nullptr;
  llvm::Type *returnType = nullptr;
  int flags = 0; // kept for the interface; nothing reads it
  std::string name;
  llvm::SmallVector<FunctionParameterDecl *, 8> parameters;
  int64_t indexValue = -1; // -1: no "zelto.index.meta"
};

FunctionDeclBuilder *BeginFunction(llvm::Module &module, llvm::Type *returnType, int flags,
                                   llvm::StringRef name);
void AddFunctionParameter(FunctionDeclBuilder &builder, llvm::Type *type, llvm::StringRef name,
                          bool noAlias, int extension, int kind);
void AddIntRangeAssumptionToLastParameter(FunctionDeclBuilder &builder, int signedness,
                                          llvm::Constant *low, llvm::Constant *high);
void AddPointeeTypeToLastParameter(FunctionDeclBuilder &builder, llvm::Type *pointeeType);
void SetFunctionIndexValue(FunctionDeclBuilder &builder, int64_t value);
// Creates the function and frees the builder with its parameters.
llvm::Function *EndFunction(FunctionDeclBuilder *builder);

// The "zelto.index.meta" attachment: its operand count (0 when absent), and an operand's
// integer (-1 when absent, out of range or null).
int GetMetaCount(const llvm::Function &function);
int64_t GetMetaIndex(const llvm::Function &function, uint32_t operandIndex);

} // namespace zelto
