#include "passes/intrinsic_implementations.h"

#include "codegen/target_machine.h"
#include "context/memory_operations.h"
#include "passes/inline_call_site.h"
#include "passes/memory_loop_functions.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/ADT/StringExtras.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/InstrTypes.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Intrinsics.h>
#include <llvm/IR/Module.h>
#include <llvm/Transforms/Utils/Cloning.h>

#include <cstdint>
#include <vector>

namespace zelto {
namespace {

// Lengths up to this many bytes get a straight-line body of their own.
constexpr int64_t kLongestConstantLength = 1024;

enum class MemoryOperation { Copy, Move, Set, Compare };

struct CollectedFunction {
  llvm::Function *function;
  MemoryOperation operation;
};

// The platforms whose LLVM memory intrinsics are left to the code generator.
bool KeepsMemoryIntrinsics(int32_t platform) {
  switch (platform) {
  case 4:
  case 5:
  case 7:
  case 10:
  case 12:
  case 20:
    return true;
  default:
    return false;
  }
}

// The front end's comparison: i32 (ptr, ptr, iN).
bool IsMemcmpDeclaration(const llvm::Function &function) {
  if (function.getName() != kMemcmpFunctionName)
    return false;
  llvm::FunctionType *type = function.getFunctionType();
  return !type->isVarArg() && type->getReturnType()->isIntegerTy(32) && type->getNumParams() == 3 &&
         type->getParamType(0)->isPointerTy() && type->getParamType(1)->isPointerTy() &&
         type->getParamType(2)->isIntegerTy();
}

std::vector<CollectedFunction> CollectMemoryFunctions(llvm::Module &module, int32_t platform) {
  const bool intrinsics = !KeepsMemoryIntrinsics(platform);
  std::vector<CollectedFunction> collected;
  for (llvm::Function &function : module) {
    switch (function.getIntrinsicID()) {
    case llvm::Intrinsic::memcpy:
      if (intrinsics)
        collected.push_back({&function, MemoryOperation::Copy});
      break;
    case llvm::Intrinsic::memmove:
      if (intrinsics)
        collected.push_back({&function, MemoryOperation::Move});
      break;
    case llvm::Intrinsic::memset:
      if (intrinsics)
        collected.push_back({&function, MemoryOperation::Set});
      break;
    default:
      if (IsMemcmpDeclaration(function))
        collected.push_back({&function, MemoryOperation::Compare});
      break;
    }
  }
  return collected;
}

// A volatile copy, move or set keeps the exact accesses LLVM's own lowering gives it.
bool IsVolatileMemoryCall(const llvm::CallBase &call) {
  if (call.arg_size() < 4)
    return false;
  auto *flag = llvm::dyn_cast<llvm::ConstantInt>(call.getArgOperand(3));
  return !flag || !flag->isZero();
}

// The call of the function (not a use as an argument) that may get the system's code.
llvm::CallBase *ReplaceableCall(llvm::Use &use) {
  auto *call = llvm::dyn_cast<llvm::CallBase>(use.getUser());
  if (!call || !call->isCallee(&use) || call->arg_size() < 3 || IsVolatileMemoryCall(*call))
    return nullptr;
  return call;
}

// The byte count of a constant length. The length is unsigned: narrower than 64 bits it is
// read zero-extended (an i32 0x80000000 is 2 GiB); from 64 bits on as the signed value of its
// low 64 bits, where a negative number cannot be a real size.
int64_t ConstantLength(const llvm::ConstantInt &length) {
  const llvm::APInt &value = length.getValue();
  if (value.getBitWidth() < 64)
    return static_cast<int64_t>(value.getZExtValue());
  return value.trunc(64).getSExtValue();
}

void GiveCallsItsConvention(llvm::Function &function) {
  for (llvm::Use &use : function.uses())
    if (auto *call = llvm::dyn_cast<llvm::CallBase>(use.getUser()))
      if (call->isCallee(&use))
        call->setCallingConv(function.getCallingConv());
}

llvm::Type *UnitType(llvm::IRBuilderBase &ir, uint64_t width) {
  if (width == 1)
    return ir.getInt8Ty();
  return llvm::FixedVectorType::get(ir.getInt8Ty(), static_cast<unsigned>(width));
}

llvm::Value *At(llvm::IRBuilderBase &ir, llvm::Value *pointer, int64_t offset) {
  return ir.CreateInBoundsGEP(ir.getInt8Ty(), pointer, ir.getInt64(offset));
}

// The offsets at which units of each width go, widest first, for a length of n bytes: the
// callback gets each unit's offset from the start (forward) or from the end (backward).
template <typename Visit> void WalkUnits(int64_t n, uint64_t chunkWidth, Visit visit) {
  int64_t done = 0;
  for (uint64_t width = chunkWidth; width >= 1; width /= 2)
    for (; done + static_cast<int64_t>(width) <= n; done += static_cast<int64_t>(width))
      visit(done, width);
}

void EmitConstantCopy(llvm::IRBuilderBase &ir, llvm::Value *destination, llvm::Value *source,
                      int64_t n, uint64_t chunkWidth, bool fromEnd) {
  WalkUnits(n, chunkWidth, [&](int64_t done, uint64_t width) {
    const int64_t offset = fromEnd ? n - done - static_cast<int64_t>(width) : done;
    llvm::Value *unit =
        ir.CreateAlignedLoad(UnitType(ir, width), At(ir, source, offset), llvm::Align(1));
    ir.CreateAlignedStore(unit, At(ir, destination, offset), llvm::Align(1));
  });
}

const char *ConstantFormPrefix(MemoryOperation operation) {
  switch (operation) {
  case MemoryOperation::Copy:
    return "zelto.memcpy.inline.constant.";
  case MemoryOperation::Move:
    return "zelto.memmove.inline.constant.";
  default:
    return "zelto.memset.inline.constant.";
  }
}

// The straight-line body for a length of n bytes, of the declaration's own type; its length
// and volatility arguments are not read.
llvm::Function *BuildConstantForm(MemoryOperation operation, llvm::Function &declaration, int64_t n,
                                  uint64_t chunkWidth) {
  bool created = false;
  llvm::Function *function = GetOrCreateGeneratedFunction(
      *declaration.getParent(), ConstantFormPrefix(operation) + llvm::itostr(n),
      declaration.getFunctionType(), created);
  if (!created)
    return function;
  llvm::LLVMContext &context = declaration.getContext();
  llvm::Value *destination = function->getArg(0);
  llvm::Value *second = function->getArg(1);
  auto *entry = llvm::BasicBlock::Create(context, "", function);
  llvm::IRBuilder<> ir(entry);
  switch (operation) {
  case MemoryOperation::Copy:
    EmitConstantCopy(ir, destination, second, n, chunkWidth, /*fromEnd=*/false);
    break;
  case MemoryOperation::Set:
    WalkUnits(n, chunkWidth, [&](int64_t offset, uint64_t width) {
      llvm::Value *unit =
          width == 1 ? second : ir.CreateVectorSplat(static_cast<unsigned>(width), second);
      ir.CreateAlignedStore(unit, At(ir, destination, offset), llvm::Align(1));
    });
    break;
  default: {
    entry->setName("entry");
    auto *forward = llvm::BasicBlock::Create(context, "forward", function);
    auto *backward = llvm::BasicBlock::Create(context, "backward", function);
    ir.CreateCondBr(ir.CreateICmpULT(ir.CreatePtrToInt(destination, ir.getInt64Ty()),
                                     ir.CreatePtrToInt(second, ir.getInt64Ty())),
                    forward, backward);
    ir.SetInsertPoint(forward);
    EmitConstantCopy(ir, destination, second, n, chunkWidth, /*fromEnd=*/false);
    ir.CreateRetVoid();
    ir.SetInsertPoint(backward);
    EmitConstantCopy(ir, destination, second, n, chunkWidth, /*fromEnd=*/true);
    break;
  }
  }
  ir.CreateRetVoid();
  return function;
}

llvm::Function *BuildLoopForm(MemoryOperation operation, int32_t cpu, llvm::Function &declaration) {
  switch (operation) {
  case MemoryOperation::Copy:
    return BuildMemcpyLoopFunction(cpu, declaration);
  case MemoryOperation::Move:
    return BuildMemmoveLoopFunction(cpu, declaration);
  case MemoryOperation::Set:
    return BuildMemsetLoopFunction(cpu, declaration);
  default:
    return BuildMemcmpFunction(cpu, declaration);
  }
}

// Calls with a small constant length: each calls its own straight-line body (the shared
// function for memcmp), which is inlined at once and dropped when nothing else calls it.
bool SpecialiseConstantLengths(const CollectedFunction &collected, int32_t cpu) {
  llvm::Function &declaration = *collected.function;
  llvm::SmallVector<llvm::CallInst *, 16> calls;
  for (llvm::Use &use : declaration.uses())
    if (auto *call = llvm::dyn_cast_or_null<llvm::CallInst>(ReplaceableCall(use)))
      calls.push_back(call);
  bool changed = false;
  for (llvm::CallInst *call : calls) {
    auto *length = llvm::dyn_cast<llvm::ConstantInt>(call->getArgOperand(2));
    if (!length)
      continue;
    const int64_t n = ConstantLength(*length);
    if (n > kLongestConstantLength)
      continue;
    llvm::Function *body =
        collected.operation == MemoryOperation::Compare
            ? BuildMemcmpFunction(cpu, declaration)
            : BuildConstantForm(collected.operation, declaration, n, MemoryChunkWidth(cpu));
    call->setCalledFunction(body);
    GiveCallsItsConvention(*body);
    llvm::InlineFunctionInfo info;
    InlineCallSite(*call, info, /*mergeAttributes=*/false);
    if (body->use_empty())
      body->eraseFromParent();
    changed = true;
  }
  return changed;
}

// Every other call (and, for memcmp, every other use) goes to the shared loop function; the
// declaration goes once nothing refers to it.
bool RedirectToLoopFunction(const CollectedFunction &collected, int32_t cpu) {
  llvm::Function &declaration = *collected.function;
  bool changed = false;
  if (!declaration.use_empty()) {
    llvm::SmallVector<llvm::Use *, 16> uses;
    for (llvm::Use &use : declaration.uses())
      if (ReplaceableCall(use) || (collected.operation == MemoryOperation::Compare &&
                                   !llvm::isa<llvm::CallBase>(use.getUser())))
        uses.push_back(&use);
    if (!uses.empty()) {
      llvm::Function *loop = BuildLoopForm(collected.operation, cpu, declaration);
      for (llvm::Use *use : uses)
        use->set(loop);
      GiveCallsItsConvention(*loop);
      changed = true;
    }
  }
  if (declaration.use_empty()) {
    declaration.eraseFromParent();
    changed = true;
  }
  return changed;
}

} // namespace

llvm::PreservedAnalyses IntrinsicImplementationsPass::run(llvm::Module &module,
                                                          llvm::ModuleAnalysisManager &) {
  std::vector<CollectedFunction> collected = CollectMemoryFunctions(module, record->platform);
  bool changed = false;
  if (!loopFormsOnly)
    for (const CollectedFunction &function : collected)
      changed |= SpecialiseConstantLengths(function, record->cpu);
  for (const CollectedFunction &function : collected)
    changed |= RedirectToLoopFunction(function, record->cpu);
  return changed ? llvm::PreservedAnalyses::none() : llvm::PreservedAnalyses::all();
}

void AddIntrinsicImplementationsPass(llvm::ModulePassManager &modulePasses,
                                     const TargetMachineRecord &record, bool loopFormsOnly) {
  modulePasses.addPass(IntrinsicImplementationsPass(record, loopFormsOnly));
}

} // namespace zelto
