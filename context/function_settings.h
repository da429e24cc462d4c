// Settings of existing functions: linkage codes, attribute codes, stack protector,
// platform-invoke information; copying a signature and stripping a body.
#pragma once

#include <llvm/ADT/StringRef.h>

#include <cstdint>

namespace llvm {
class Function;
} // namespace llvm

namespace zelto {

inline constexpr const char kSpmdMetaName[] = "zelto.spmd";
inline constexpr const char kPInvokeInfoMetaName[] = "pinvokeInfo";

// Linkage codes (visibility, DLL storage, calling convention follow the module's triple).
enum FunctionLinkageCode : int {
  kLinkageExport = 0,
  kLinkageExternal = 1,
  kLinkageInternal = 2,
  kLinkageInternalAlt = 3,
  kLinkageImport = 4,
  kLinkageOneDefinition = 5,
  kLinkageInternalC = 6,
};

// Function attribute codes.
enum FunctionAttributeCode : int {
  kAttrNoInline = 0,
  kAttrAlwaysInline = 1,
  kAttrInlineHint = 2,
  kAttrOptNone = 3,
  kAttrReadOnly = 4,
  kAttrArgMemOnly = 5,
  kAttrNoAliasReturn = 6,
  kAttrNoReturn = 7,
  kAttrCold = 8,
  kAttrSpmd = 9,
  kAttrNoInlineLineTables = 10,
};

// Parameter attribute codes.
enum ParameterAttributeCode : int {
  kParamAttrNoCapture = 0,
  kParamAttrReadOnly = 1,
  kParamAttrNonNull = 2,
};

void SetFunctionLinkage(llvm::Function &function, int code);
void SetFunctionAttribute(llvm::Function &function, int code);
void SetParameterAttribute(llvm::Function &function, int index, int code);
void SetFunctionStackProtectorLevel(llvm::Function &function, int level, uint32_t bufferSize);
void SetFunctionLibraryAndName(llvm::Function &function, llvm::StringRef library,
                               llvm::StringRef entryName);

void DumpFunction(const llvm::Function &function);
// Drops the body, leaving an external declaration that keeps its attachments other than
// the subprogram.
void DeleteFunctionBody(llvm::Function &function);
// A body-less copy with the same type, linkage, attributes, metadata and argument names.
llvm::Function *CopyFunctionSignature(const llvm::Function &function, llvm::StringRef newName);

} // namespace zelto
