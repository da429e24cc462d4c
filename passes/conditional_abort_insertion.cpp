/*
 * Rewrites a module in three steps: it drops the mappings' vector variants from
 * llvm.compiler.used, puts a debug trap behind plain aborts that nothing ends yet, and then gives
 * bodies to the conditional-abort declarations still in use while erasing the unused ones. The
 * list is cleaned first, because an entry in it counts as a use. A generated body tests the
 * condition, loads the abort function through the global's address it was passed, calls it and
 * ends in a long jump or a trap.
 */
#include "passes/conditional_abort_insertion.h"

#include "codegen/target_machine.h"
#include "codegen/vector_function_mappings.h"
#include "context/calls.h"
#include "context/fatal_error.h"
#include "context/function_bodies.h"
#include "context/function_settings.h"
#include "intrinsics/cpu_target.h"
#include "passes/abort_calls.h"

#include <llvm/ADT/StringSet.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/IntrinsicInst.h>
#include <llvm/IR/Intrinsics.h>
#include <llvm/IR/Module.h>

namespace zelto {
namespace {

constexpr const char kCompilerUsedName[] = "llvm.compiler.used";

// The declarations that LLVM's mapping injection adds to "llvm.compiler.used" are the
// vector variants of the pipeline's mappings: those entries go, the client's stay.
bool RemoveInjectedCompilerUsedEntries(llvm::Module &module, int32_t cpu) {
  llvm::GlobalVariable *used = module.getGlobalVariable(kCompilerUsedName, /*AllowInternal=*/true);
  if (!used || !used->hasInitializer())
    return false;
  // An empty list is a zero initialiser rather than a ConstantArray, so it ends here with nothing
  // to remove.
  auto *entries = llvm::dyn_cast<llvm::ConstantArray>(used->getInitializer());
  if (!entries)
    return false;
  VectorFunctionMappings mappings(cpu);
  llvm::StringSet<> injected;
  for (const llvm::VecDesc &description : mappings.descriptions())
    injected.insert(description.getVectorFnName());

  llvm::SmallVector<llvm::Constant *, 8> kept;
  for (llvm::Use &operand : entries->operands()) {
    auto *entry = llvm::cast<llvm::Constant>(operand.get());
    auto *function = llvm::dyn_cast<llvm::Function>(entry->stripPointerCasts());
    if (!function || !injected.contains(function->getName()))
      kept.push_back(entry);
  }
  if (kept.size() == entries->getNumOperands())
    return false;

  // The length is part of the array type, so a shorter list needs a new variable: five entries
  // with two injected become an array of three. takeName moves the name over, as two globals of a
  // module cannot hold it at once. With nothing kept the variable simply disappears.
  if (!kept.empty()) {
    auto *type = llvm::ArrayType::get(entries->getType()->getElementType(), kept.size());
    auto *replacement = new llvm::GlobalVariable(module, type, /*isConstant=*/false,
                                                 llvm::GlobalValue::AppendingLinkage,
                                                 llvm::ConstantArray::get(type, kept), "");
    replacement->setSection(used->getSection());
    replacement->takeName(used);
  }
  used->eraseFromParent();
  // The array constant outlives the variable and stays a user of the functions it lists, so it is
  // destroyed once nothing else refers to it.
  if (entries->use_empty())
    entries->destroyConstant();
  return true;
}

bool IsDebugTrap(const llvm::Instruction *instruction) {
  const auto *intrinsic = llvm::dyn_cast_or_null<llvm::IntrinsicInst>(instruction);
  return intrinsic && intrinsic->getIntrinsicID() == llvm::Intrinsic::debugtrap;
}

// Should the runtime's abort function return, the program stops at a trap. Aborts that a
// trap or a long jump already ends (a module optimised before) stay as they are.
bool AddDebugTrapsAfterAborts(llvm::Module &module) {
  llvm::Function *debugTrap = nullptr;
  // The getter stays null without the set-jump flag; an existing trap is then the only ending that
  // exempts an abort.
  llvm::Function *getter =
      module.getModuleFlag(kUsesSjljMetaName) ? FindContextGetter(module) : nullptr;
  bool changed = false;
  for (llvm::GlobalVariable *abortGlobal : AbortGlobals(module)) {
    for (const AbortCall &abort : CollectAbortCalls(*abortGlobal)) {
      llvm::Instruction *next = abort.call->getNextNode();
      if (IsDebugTrap(next) || (getter && ContinuesWithLongJump(*abort.call, *getter)))
        continue;
      // Declared on first need, so that a module whose aborts are all ended gains no declaration
      // and stays unchanged.
      if (!debugTrap)
        debugTrap = llvm::Intrinsic::getOrInsertDeclaration(&module, llvm::Intrinsic::debugtrap);
      llvm::IRBuilder<> builder(next);
      builder.CreateCall(debugTrap->getFunctionType(), debugTrap);
      changed = true;
    }
  }
  return changed;
}

bool IsConditionalAbortFunction(const llvm::Function &function) {
  return function.getName().starts_with(kConditionalAbortName);
}

bool IsLaneVariant(const llvm::Function &function) {
  return function.getName().starts_with((llvm::Twine(kConditionalAbortName) + ".").str());
}

// (condition, abort global, first, second argument): all scalars, or all vectors.
bool HasConditionalAbortSignature(const llvm::Function &function) {
  if (function.arg_size() != 4 || function.isVarArg())
    return false;
  llvm::Type *condition = function.getArg(0)->getType();
  if (!condition->getScalarType()->isIntegerTy(1))
    return false;
  // The condition's shape decides for the three pointers: a vector condition with a scalar
  // pointer, or the reverse, is rejected. Their address spaces are free.
  for (unsigned index = 1; index < 4; ++index) {
    llvm::Type *type = function.getArg(index)->getType();
    if (!type->getScalarType()->isPointerTy() || type->isVectorTy() != condition->isVectorTy())
      return false;
  }
  return true;
}

// The lowest lane whose condition is set.
llvm::Value *LowestSetLane(llvm::IRBuilderBase &ir, llvm::Value *condition) {
  auto *conditionType = llvm::cast<llvm::VectorType>(condition->getType());
  auto *laneType = llvm::VectorType::get(ir.getInt32Ty(), conditionType->getElementCount());
  // Unset lanes get all ones, the largest unsigned value, so the minimum picks a set lane: for the
  // condition 0,1,0,1 the candidates are ~0,1,~0,3 and the result is 1. A signed minimum would
  // read all ones as -1 and choose an unset lane. With no lane set the result is no valid index,
  // so this belongs on the abort path only.
  llvm::Value *candidates = ir.CreateSelect(condition, ir.CreateStepVector(laneType),
                                            llvm::Constant::getAllOnesValue(laneType));
  return ir.CreateIntMinReduce(candidates, /*IsSigned=*/false);
}

// The value handed back when no abort happens: a quiet NaN for floating point, zero otherwise, in
// all lanes of a vector.
llvm::Constant *NoAbortResult(llvm::Type *type) {
  if (type->getScalarType()->isFloatingPointTy())
    return llvm::ConstantFP::getQNaN(type);
  return llvm::Constant::getNullValue(type);
}

void GiveConditionalAbortBody(llvm::Function &function) {
  llvm::Module &module = *function.getParent();
  // The body depends on the module's set-jump flag, so it stays private to the module.
  SetFunctionLinkage(function, kLinkageInternal);
  // The body reads the abort global and calls the runtime: the memory(none) that the
  // declaration carried for the vectoriser no longer holds.
  function.removeFnAttr(llvm::Attribute::Memory);
  // Calls carry their own convention and attributes. A convention that differs from the function's
  // is undefined behaviour, and a memory(none) left on a call would still let LLVM treat it as
  // touching no memory. Users that merely pass the function on are left alone.
  for (llvm::User *user : function.users()) {
    auto *call = llvm::dyn_cast<llvm::CallInst>(user);
    if (!call || call->getCalledOperand() != &function)
      continue;
    call->setCallingConv(function.getCallingConv());
    call->removeFnAttr(llvm::Attribute::Memory);
  }
  function.addFnAttr(llvm::Attribute::AlwaysInline);

  llvm::LLVMContext &context = function.getContext();
  auto *entry = llvm::BasicBlock::Create(context, "entry", &function);
  auto *abortBlock = llvm::BasicBlock::Create(context, "true", &function);
  auto *returnBlock = llvm::BasicBlock::Create(context, "false", &function);
  FunctionBodyBuilder body(entry);
  llvm::IRBuilderBase &ir = body.ir;

  llvm::Value *condition = function.getArg(0);
  const bool lanes = condition->getType()->isVectorTy();
  llvm::Value *any = condition;
  if (lanes)
    any = llvm::isa<llvm::FixedVectorType>(condition->getType())
              ? OrReduceMask(ir, condition)
              : ir.CreateOrReduce(condition);
  EmitGotoIfElse(body, any, *abortBlock, *returnBlock);

  ir.SetInsertPoint(abortBlock);
  llvm::Value *abortGlobal = function.getArg(1);
  llvm::Value *first = function.getArg(2);
  llvm::Value *second = function.getArg(3);
  // The abort function is called once, with the pointers of the lowest set lane: if lanes 1 and 3
  // are set, lane 1's global and arguments are used and lane 3's are dropped.
  if (lanes) {
    llvm::Value *lane = LowestSetLane(ir, condition);
    abortGlobal = ir.CreateExtractElement(abortGlobal, lane);
    first = ir.CreateExtractElement(first, lane);
    second = ir.CreateExtractElement(second, lane);
  }
  auto *pointerType = llvm::cast<llvm::PointerType>(abortGlobal->getType());
  llvm::Value *abort = ir.CreateAlignedLoad(
      pointerType, abortGlobal, module.getDataLayout().getABITypeAlign(pointerType));
  auto *abortType = llvm::FunctionType::get(ir.getVoidTy(), {first->getType(), second->getType()},
                                            /*isVarArg=*/false);
  CallBuilder *call = BeginIndirectCall(abort, abortType, 0);
  AddCallArgument(*call, first);
  AddCallArgument(*call, second);
  EndCall(body, call);
  if (module.getModuleFlag(kUsesSjljMetaName)) {
    // A module that uses set-jump has to get back to its jump buffer, so a missing getter stops
    // compilation instead of falling back to the trap.
    llvm::Function *getter = FindContextGetter(module);
    if (!getter)
      ReportFatalError(llvm::Twine("The module uses set-jump but defines no ") +
                       kContextGetterName + " to long-jump to after an abort");
    llvm::CallInst *context = ir.CreateCall(getter->getFunctionType(), getter);
    context->setCallingConv(getter->getCallingConv());
    EmitLongJump(body, context);
  } else {
    EmitDebugTrap(body);
  }
  EmitUnreachable(body);

  ir.SetInsertPoint(returnBlock);
  EmitReturn(body, function.getReturnType()->isVoidTy()
                       ? nullptr
                       : NoAbortResult(function.getReturnType()));
}

} // namespace

llvm::PreservedAnalyses ConditionalAbortInsertionPass::run(llvm::Module &module,
                                                           llvm::ModuleAnalysisManager &) {
  bool changed = RemoveInjectedCompilerUsedEntries(module, record->cpu);
  changed |= AddDebugTrapsAfterAborts(module);

  // Erased after the loop, because erasing the current function would invalidate the iteration
  // over the module.
  llvm::SmallVector<llvm::Function *, 4> unused;
  for (llvm::Function &function : module) {
    if (!function.isDeclaration() || !IsConditionalAbortFunction(function) ||
        !HasConditionalAbortSignature(function))
      continue;
    // Constant expressions that nothing uses any more still count as users and would make an
    // unused declaration look used.
    function.removeDeadConstantUsers();
    if (function.use_empty())
      unused.push_back(&function);
    else
      GiveConditionalAbortBody(function);
    // The scalar declaration gets its tag where the transform pass creates it; lane variants
    // without one are tagged here.
    if (IsLaneVariant(function) && !function.getMetadata(kTargetMetaName))
      TagFunctionWithTargetMeta(function);
    changed = true;
  }
  for (llvm::Function *function : unused)
    function->eraseFromParent();
  return changed ? llvm::PreservedAnalyses::none() : llvm::PreservedAnalyses::all();
}

void AddConditionalAbortInsertionPass(llvm::ModulePassManager &modulePasses,
                                      const TargetMachineRecord &record) {
  modulePasses.addPass(ConditionalAbortInsertionPass(record));
}

} // namespace zelto
