// Subprograms: a function's name, return and parameter debug types collected in a builder,
// then made a function of its file or a method of its struct.
#pragma once

#include <llvm/ADT/SmallVector.h>
#include <llvm/ADT/StringRef.h>

#include <string>

namespace llvm {
class DIFile;
class DISubprogram;
class DIType;
} // namespace llvm

namespace zelto {

struct DebugModule;

struct DebugFunctionParameter {
  llvm::DIType *type;
  std::string name; // kept with the builder; the subprogram records only the types
};

struct DebugFunctionBuilder {
  DebugModule *debugModule = nullptr;
  std::string name;
  std::string linkageName;
  llvm::DIType *returnType = nullptr;
  llvm::DIType *scope = nullptr;  // the struct of a method, or null
  int objectPointerIndex = -1;    // the parameter marked as the object pointer
  llvm::SmallVector<DebugFunctionParameter, 8> parameters;
};

DebugFunctionBuilder *BeginDebugFunction(DebugModule &debugModule, llvm::StringRef name,
                                         llvm::StringRef linkageName, llvm::DIType *returnType,
                                         llvm::DIType *scope, int objectPointerIndex);
void AddDebugFunctionParameter(DebugFunctionBuilder &builder, llvm::DIType *type,
                               llvm::StringRef name);
// Makes the subprogram (a definition) and frees the builder.
llvm::DISubprogram *EndDebugFunction(DebugFunctionBuilder *builder, llvm::DIFile *file,
                                     unsigned line);

} // namespace zelto
