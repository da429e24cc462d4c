// Conversions between the opaque handles of the C interface and the records and LLVM
// objects behind them. Every exported function converts its handles here and nowhere else.
#pragma once

#include "zelto.h"

#include <llvm/IR/BasicBlock.h>
#include <llvm/IR/DebugProgramInstruction.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Type.h>
#include <llvm/IR/Value.h>
#include <llvm/Support/Casting.h>

namespace zelto {
struct CompilerContext;
struct FunctionDeclBuilder;
struct StructBodyBuilder;
struct FunctionBodyBuilder;
struct CallBuilder;
struct ConstantAggregateBuilder;
struct DebugModule;
struct DebugFunctionBuilder;
struct DebugStructBodyBuilder;
struct TargetMachineRecord;
struct JitRecord;
} // namespace zelto

#define ZELTO_DEFINE_HANDLE(Handle, Type)                                                 \
  inline Type *fromHandle(Handle handle) { return reinterpret_cast<Type *>(handle); }         \
  inline Handle toHandle(const Type *object) {                                                \
    return reinterpret_cast<Handle>(const_cast<Type *>(object));                          \
  }

ZELTO_DEFINE_HANDLE(ZeltoContext, zelto::CompilerContext)
ZELTO_DEFINE_HANDLE(ZeltoModule, llvm::Module)
ZELTO_DEFINE_HANDLE(ZeltoType, llvm::Type)
ZELTO_DEFINE_HANDLE(ZeltoValue, llvm::Value)
ZELTO_DEFINE_HANDLE(ZeltoLabel, llvm::BasicBlock)
ZELTO_DEFINE_HANDLE(ZeltoFunctionDeclBuilder, zelto::FunctionDeclBuilder)
ZELTO_DEFINE_HANDLE(ZeltoStructBodyBuilder, zelto::StructBodyBuilder)
ZELTO_DEFINE_HANDLE(ZeltoFunctionBodyBuilder, zelto::FunctionBodyBuilder)
ZELTO_DEFINE_HANDLE(ZeltoCallBuilder, zelto::CallBuilder)
ZELTO_DEFINE_HANDLE(ZeltoConstantAggregateBuilder, zelto::ConstantAggregateBuilder)
ZELTO_DEFINE_HANDLE(ZeltoDebugModule, zelto::DebugModule)
ZELTO_DEFINE_HANDLE(ZeltoDebugFunctionBuilder, zelto::DebugFunctionBuilder)
ZELTO_DEFINE_HANDLE(ZeltoDebugStructBodyBuilder, zelto::DebugStructBodyBuilder)
ZELTO_DEFINE_HANDLE(ZeltoDebugMetadata, llvm::Metadata)
ZELTO_DEFINE_HANDLE(ZeltoDebugRecord, llvm::DbgRecord)
ZELTO_DEFINE_HANDLE(ZeltoTargetMachine, zelto::TargetMachineRecord)
ZELTO_DEFINE_HANDLE(ZeltoJit, zelto::JitRecord)

#undef ZELTO_DEFINE_HANDLE

// A value handle that must hold a particular kind of value (a function, a global
// variable, a local, a constant): fromHandleAs<llvm::Function>(value).
template <typename T> T *fromHandleAs(ZeltoValue handle) {
  return handle ? llvm::cast<T>(fromHandle(handle)) : nullptr;
}

// Type handles of a particular kind (struct, function, vector types).
template <typename T> T *fromHandleTypeAs(ZeltoType handle) {
  return handle ? llvm::cast<T>(fromHandle(handle)) : nullptr;
}

// A debug handle that must hold a particular kind of node (null stays null).
template <typename T> T *fromMetadataHandleAs(ZeltoDebugMetadata handle) {
  return llvm::cast_or_null<T>(fromHandle(handle));
}
