/*
 * Turns calls of math functions into inlined code. Injection::Run drives the steps: powi becomes
 * pow where that is exact, declarations are offered to the intrinsic provider, calls of the
 * functions that got bodies are queued, unreferenced declarations go, C square roots become the
 * intrinsic, and the queue is inlined. The worklist links these steps: Run fills it through Queue,
 * and InlineQueued drains it while adding calls that inlining brings in. Functions are deleted
 * only after the walk over the module has ended, through Erase.
 */
#include "passes/sleef_injection.h"

#include "codegen/target_machine.h"
#include "intrinsics/inline_decision.h"
#include "intrinsics/intrinsic_provider.h"
#include "passes/inline_call_site.h"

#include <llvm/ADT/DenseMap.h>
#include <llvm/ADT/SmallPtrSet.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/Analysis/AliasAnalysis.h>
#include <llvm/Analysis/AssumptionCache.h>
#include <llvm/Analysis/InlineCost.h>
#include <llvm/Analysis/ProfileSummaryInfo.h>
#include <llvm/Analysis/TargetLibraryInfo.h>
#include <llvm/Analysis/TargetTransformInfo.h>
#include <llvm/Analysis/ValueTracking.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Intrinsics.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/ValueHandle.h>
#include <llvm/Transforms/Utils/Cloning.h>

#include <vector>

namespace zelto {
namespace {

// Applies to calls that appear through inlining. A call queued by Run is inlined whatever it
// costs, provided it can be inlined at all.
constexpr int kInlineThreshold = 300;

bool LeadsToReference(const llvm::Value &value) {
  for (const llvm::User *user : value.users()) {
    if (llvm::isa<llvm::Instruction>(user) || llvm::isa<llvm::GlobalVariable>(user) ||
        llvm::isa<llvm::Function>(user))
      return true;
    // A constant expression or aggregate is only a step on the way: what counts is who uses it in
    // turn. One without users of its own is no reference.
    if (LeadsToReference(*user))
      return true;
  }
  return false;
}

// The call instructions that call the function (not those that pass it as an argument).
llvm::SmallVector<llvm::CallInst *, 8> CallsOf(llvm::Function &function) {
  // A copy of the matching uses, so that callers may retarget or erase the calls while going
  // through them.
  llvm::SmallVector<llvm::CallInst *, 8> calls;
  for (llvm::Use &use : function.uses())
    if (auto *call = llvm::dyn_cast<llvm::CallInst>(use.getUser()))
      if (call->isCallee(&use))
        calls.push_back(call);
  return calls;
}

// Whether every value the exponent can take converts to the result's format exactly: pow of
// a rounded exponent is not powi (powi(-1, 2^24 + 1) is -1, pow(-1, 2^24) is 1).
bool ExponentConvertsExactly(llvm::Value *exponent, llvm::Type *element,
                             const llvm::DataLayout &layout) {
  const llvm::fltSemantics &semantics = element->getFltSemantics();
  // A constant is judged by its own value: for float, 16777216 converts with opOK, while 16777217
  // has to be rounded, so its call keeps powi.
  if (auto *constant = llvm::dyn_cast<llvm::ConstantInt>(exponent)) {
    llvm::APFloat value(semantics);
    return value.convertFromAPInt(constant->getValue(), /*IsSigned=*/true,
                                  llvm::APFloat::rmNearestTiesToEven) == llvm::APFloat::opOK;
  }
  // The count includes the sign bit, hence the minus one. An i32 about which nothing is known
  // needs 31 bits: too many for float's 24, fine for double's 53. An i32 sign-extended from i16
  // needs 15 and passes for float, but not for half with its 11.
  return llvm::ComputeMaxSignificantBits(exponent, layout) - 1 <=
         llvm::APFloat::semanticsPrecision(semantics);
}

// powi(x, n) becomes pow(x, n converted), with the call's fast-math flags, wherever the
// conversion is exact; other calls keep powi. True when a call was rewritten.
bool RewritePowi(llvm::Module &module) {
  const llvm::DataLayout &layout = module.getDataLayout();
  // Gathered first, because the rewriting below may insert pow declarations into the function list
  // walked here.
  llvm::SmallVector<llvm::Function *, 4> powis;
  for (llvm::Function &function : module)
    if (function.getIntrinsicID() == llvm::Intrinsic::powi)
      powis.push_back(&function);
  bool changed = false;
  for (llvm::Function *powi : powis) {
    for (llvm::CallInst *call : CallsOf(*powi)) {
      llvm::Value *base = call->getArgOperand(0), *exponent = call->getArgOperand(1);
      llvm::Type *type = powi->getReturnType();
      llvm::Type *element = type->getScalarType();
      // A vector exponent is left alone, since the conversion below produces a single scalar.
      if (exponent->getType()->isVectorTy() || !ExponentConvertsExactly(exponent, element, layout))
        continue;
      llvm::IRBuilder<> ir(call);
      ir.SetCurrentDebugLocation(call->getDebugLoc());
      ir.setFastMathFlags(call->getFastMathFlags());
      llvm::Value *converted = ir.CreateSIToFP(exponent, element);
      // powi on a vector takes one scalar exponent for all lanes, whereas pow wants an exponent of
      // the same vector type as the base.
      if (auto *vector = llvm::dyn_cast<llvm::VectorType>(type))
        converted = ir.CreateVectorSplat(vector->getElementCount(), converted);
      llvm::Function *pow =
          llvm::Intrinsic::getOrInsertDeclaration(&module, llvm::Intrinsic::pow, {type});
      llvm::CallInst *replacement = ir.CreateCall(pow, {base, converted});
      call->replaceAllUsesWith(replacement);
      call->eraseFromParent();
      changed = true;
    }
  }
  return changed;
}

// A call to inline and the function it was queued to inline.
struct PendingCall {
  // Turns null when the call is deleted, so an entry may outlive its call without dangling.
  llvm::WeakVH call;
  // Compared with the call's target when the entry is taken, so that a call retargeted in the
  // meantime is skipped.
  llvm::Function *callee;
};

class Injection {
public:
  Injection(llvm::Module &module, llvm::ModuleAnalysisManager &analyses,
            const TargetMachineRecord &record, bool inlineAlwaysInline)
      : module(module), record(record), inlineAlwaysInline(inlineAlwaysInline),
        functionAnalyses(
            analyses.getResult<llvm::FunctionAnalysisManagerModuleProxy>(module).getManager()),
        profileSummary(&analyses.getResult<llvm::ProfileSummaryAnalysis>(module)) {}

  bool Run();

private:
  void Queue(llvm::Function &callee);
  void InlineQueued();
  void Erase(llvm::Function &function);
  void ReplaceCSquareRoot(llvm::StringRef name, llvm::Type *type);

  llvm::Module &module;
  const TargetMachineRecord &record;
  bool inlineAlwaysInline;
  llvm::FunctionAnalysisManager &functionAnalyses;
  llvm::ProfileSummaryInfo *profileSummary;
  // Used as a stack: calls brought in by one inlining are handled before older entries.
  std::vector<PendingCall> worklist;
  llvm::SmallPtrSet<llvm::Function *, 16> erasedFunctions;
};

void Injection::Queue(llvm::Function &callee) {
  for (llvm::CallInst *call : CallsOf(callee))
    worklist.push_back({call, &callee});
}

// Erased functions leave the analysis manager first: a later function at the same address
// must not find their results.
void Injection::Erase(llvm::Function &function) {
  erasedFunctions.insert(&function);
  functionAnalyses.clear(function, function.getName());
  function.eraseFromParent();
}

// Only a declaration of the C function's own type is the C function.
void Injection::ReplaceCSquareRoot(llvm::StringRef name, llvm::Type *type) {
  llvm::Function *function = module.getFunction(name);
  if (!function || !function->isDeclaration() || function->isVarArg() ||
      function->getReturnType() != type || function->arg_size() != 1 ||
      function->getArg(0)->getType() != type)
    return;
  llvm::Function *intrinsic =
      llvm::Intrinsic::getOrInsertDeclaration(&module, llvm::Intrinsic::sqrt, {type});
  // An intrinsic's address cannot be taken: other uses keep the declaration.
  for (llvm::CallInst *call : CallsOf(*function)) {
    call->setCalledFunction(intrinsic);
    // A call whose calling convention differs from its callee's is undefined behaviour, so the
    // convention has to change together with the target.
    call->setCallingConv(intrinsic->getCallingConv());
  }
  if (function->use_empty())
    Erase(*function);
}

void Injection::InlineQueued() {
  const llvm::InlineParams params = llvm::getInlineParams(kInlineThreshold);
  auto getTargetInfo = [&](llvm::Function &f) -> llvm::TargetTransformInfo & {
    return functionAnalyses.getResult<llvm::TargetIRAnalysis>(f);
  };
  auto getLibraryInfo = [&](llvm::Function &f) -> const llvm::TargetLibraryInfo & {
    return functionAnalyses.getResult<llvm::TargetLibraryAnalysis>(f);
  };
  auto getAssumptions = [&](llvm::Function &f) -> llvm::AssumptionCache & {
    return functionAnalyses.getResult<llvm::AssumptionAnalysis>(f);
  };
  while (!worklist.empty()) {
    // Copied before the pop, which destroys the element. The copied handle goes on tracking the
    // call.
    PendingCall pending = worklist.back();
    worklist.pop_back();
    // Gone with an erased function or a deleted body, or inlined already.
    auto *call = llvm::cast_or_null<llvm::CallInst>(pending.call);
    if (!call)
      continue;
    llvm::Function *caller = call->getFunction();
    auto *callee = llvm::dyn_cast<llvm::Function>(call->getCalledOperand());
    // These are the calls that cannot or must not be inlined: indirect or retargeted ones, direct
    // recursion, a signature that differs from the callee's (possible because pointers carry no
    // function type), a callee without a body, and one that is marked noinline or that LLVM finds
    // unfit for inlining. They stay as ordinary calls.
    if (!callee || callee != pending.callee || callee == caller ||
        callee->getFunctionType() != call->getFunctionType() || callee->isDeclaration() ||
        callee->hasFnAttribute(llvm::Attribute::NoInline) ||
        !llvm::isInlineViable(*callee).isSuccess())
      continue;

    llvm::InlineFunctionInfo info;
    InlineCallSite(*call, info, /*mergeAttributes=*/false);
    // The caller's body has just changed. Without this the cost estimates below would read
    // analyses of the old body.
    functionAnalyses.invalidate(*caller, llvm::PreservedAnalyses::none());
    // These are the calls copied into the caller from the callee's body. Each must pass the cost
    // check to be queued, so inlining goes deeper only where it is judged worthwhile.
    for (llvm::CallBase *site : info.InlinedCallSites) {
      auto *inlined = llvm::dyn_cast<llvm::CallInst>(site);
      if (!inlined)
        continue;
      llvm::InlineCost cost = ComputeZeltoInlineCost(*inlined, getTargetInfo, getLibraryInfo,
                                                     getAssumptions, params, profileSummary);
      if (cost)
        worklist.push_back({inlined, inlined->getCalledFunction()});
    }

    // Once nothing calls it, a body of the module's own goes; an exported one, or one whose
    // address is still taken, stays as it is.
    if (callee->use_empty() && callee->isDiscardableIfUnused())
      Erase(*callee);
  }
}

bool Injection::Run() {
  // Comes before the walk so that the pow declarations it adds are offered to the provider like
  // the others.
  const bool rewrotePowi = RewritePowi(module);

  std::vector<llvm::Function *> unreferenced;
  bool gaveBodies = false;
  // The end is read anew at each step, so a function appended to the module during the walk is
  // visited as well.
  for (auto it = module.begin(); it != module.end(); ++it) {
    llvm::Function &function = *it;
    // Not offered to the provider, since nothing would use the body. It is only noted here,
    // because erasing it now would invalidate the iterator the walk stands on.
    if (function.isDeclaration() && IsUnreferencedFunction(function)) {
      unreferenced.push_back(&function);
      continue;
    }
    // With the flag set, an alwaysinline function is queued as it is and not offered to the
    // provider. Among the others only declarations are offered, so existing bodies are not
    // replaced.
    const bool alwaysInline =
        inlineAlwaysInline && function.hasFnAttribute(llvm::Attribute::AlwaysInline);
    bool given = false;
    if (!alwaysInline && function.isDeclaration())
      given = OfferToIntrinsicProvider(kIntrinsicProvider, function, record,
                                       /*finalising=*/false, kLookupSleefFunctionSlot + 1);
    gaveBodies |= given;
    if (alwaysInline || given)
      Queue(function);
  }
  // With no call queued and nothing to erase, the square roots and attributes below are left alone
  // too. A body given to a function that has no direct calls still counts as a change.
  if (unreferenced.empty() && worklist.empty())
    return rewrotePowi || gaveBodies;

  // Tested again, because giving bodies to other functions may have created a reference since the
  // walk.
  for (llvm::Function *function : unreferenced)
    if (IsUnreferencedFunction(*function)) {
      // Constants that nothing uses may still hold the function's address. They get undef instead,
      // because a function must have no uses left when it is erased.
      function->replaceAllUsesWith(llvm::UndefValue::get(function->getType()));
      Erase(*function);
    }
  ReplaceCSquareRoot("sqrtf", llvm::Type::getFloatTy(module.getContext()));
  ReplaceCSquareRoot("sqrt", llvm::Type::getDoubleTy(module.getContext()));
  // Runs after ReplaceCSquareRoot so that the sqrt intrinsics declared there are marked too.
  for (llvm::Function &function : module)
    if (function.getName().starts_with("llvm."))
      function.addFnAttr(llvm::Attribute::StrictFP);
  InlineQueued();
  return true;
}

} // namespace

bool IsUnreferencedFunction(const llvm::Function &function) { return !LeadsToReference(function); }

llvm::PreservedAnalyses SleefInjectionPass::run(llvm::Module &module,
                                                llvm::ModuleAnalysisManager &analyses) {
  // Run also returns true when it only erased declarations, so false means the module was left as
  // it was.
  if (!Injection(module, analyses, *record, inlineAlwaysInline).Run())
    return llvm::PreservedAnalyses::all();
  llvm::PreservedAnalyses preserved;
  preserved.preserve<llvm::AAManager>();
  return preserved;
}

void AddSleefInjectionPass(llvm::ModulePassManager &modulePasses, const TargetMachineRecord &record,
                           bool inlineAlwaysInline) {
  modulePasses.addPass(SleefInjectionPass(record, inlineAlwaysInline));
}

} // namespace zelto
