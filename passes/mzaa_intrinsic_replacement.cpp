/*
 * Looks up the two expectation declarations by name, gathers their calls in one function and
 * erases each of them, whatever the outcome. Unless only removal is wanted, each well-formed call
 * first has its operands turned into two memory locations, which the function's combined alias
 * results compare. The callee tells which answer was expected, and a mismatch becomes a diagnostic
 * on the LLVM context.
 */
#include "passes/mzaa_intrinsic_replacement.h"

#include "intrinsics/intrinsic_expectations.h"
#include "intrinsics/zelto_diagnostic.h"

#include <llvm/Analysis/AliasAnalysis.h>
#include <llvm/Analysis/MemoryLocation.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>

#include <string>

namespace zelto {
namespace {

// Operand positions in an expectation call. They hold only for five operands, so run checks the
// count before any of the helpers read them.
constexpr unsigned kPointerA = 0, kSizeA = 1, kPointerB = 2, kSizeB = 3, kLocation = 4;

llvm::MemoryLocation ExpectedLocation(const llvm::CallInst &call, unsigned pointer,
                                      unsigned size) {
  const llvm::Value *address = call.getArgOperand(pointer);
  // A constant size of 16 asks about exactly the 16 bytes from the address. Any other size operand
  // widens the query to memory before and after the address, which makes a no-alias answer harder
  // to get.
  if (auto *bytes = llvm::dyn_cast<llvm::ConstantInt>(call.getArgOperand(size)))
    return llvm::MemoryLocation(address, llvm::LocationSize::precise(bytes->getZExtValue()));
  return llvm::MemoryLocation::getBeforeOrAfter(address);
}

// Empty when the operand is not a metadata string; the mismatch is still reported then.
std::string LocationText(const llvm::CallInst &call) {
  if (auto *wrapped = llvm::dyn_cast<llvm::MetadataAsValue>(call.getArgOperand(kLocation)))
    if (auto *text = llvm::dyn_cast<llvm::MDString>(wrapped->getMetadata()))
      return text->getString().str();
  return {};
}

const char *Describe(bool mayAlias) { return mayAlias ? "may alias" : "do not alias"; }

} // namespace

llvm::PreservedAnalyses MzaaIntrinsicReplacementPass::run(llvm::Function &function,
                                                          llvm::FunctionAnalysisManager &analyses) {
  llvm::Module &module = *function.getParent();
  llvm::Function *aliasDeclaration = module.getFunction(kExpectAliasName);
  llvm::Function *noAliasDeclaration = module.getFunction(kExpectNoAliasName);

  const llvm::SmallVector<llvm::CallInst *, 8> calls =
      CollectCallsIn(function, {aliasDeclaration, noAliasDeclaration});
  if (calls.empty())
    return llvm::PreservedAnalyses::all();

  if (removeOnly) {
    for (llvm::CallInst *call : calls)
      call->eraseFromParent();
  } else {
    llvm::AAResults *aliasing = nullptr;
    for (llvm::CallInst *call : calls) {
      if (!aliasing)
        aliasing = &analyses.getResult<llvm::AAManager>(function);
      // Malformed calls (another signature under the same name) are removed unchecked.
      if (call->arg_size() == 5 && call->getArgOperand(kPointerA)->getType()->isPointerTy() &&
          call->getArgOperand(kPointerB)->getType()->isPointerTy()) {
        // Partial and must alias count as may alias here; only a definite NoAlias answer meets a
        // no-alias expectation. If that expectation gets MayAlias, mayAlias is true and
        // expectedMayAlias false, so the message reads "may alias" first and "do not alias"
        // second.
        const bool mayAlias = aliasing->alias(ExpectedLocation(*call, kPointerA, kSizeA),
                                              ExpectedLocation(*call, kPointerB, kSizeB)) !=
                              llvm::AliasResult::NoAlias;
        const bool expectedMayAlias = call->getCalledOperand() == aliasDeclaration;
        if (mayAlias != expectedMayAlias) {
          const std::string location = LocationText(*call);
          const std::string message = std::string("The pointer arguments ") +
                                      Describe(mayAlias) +
                                      " with each other where it was expected that they " +
                                      Describe(expectedMayAlias) + ".";
          function.getContext().diagnose(ZeltoDiagnostic(kUnmetAliasExpectationCode,
                                                         location.data(), location.size(),
                                                         message.data(), message.size()));
        }
      }
      call->eraseFromParent();
    }
    // Calls in other functions keep a declaration alive. Once it is gone, the lookup by name
    // yields null, hence the null test.
    for (llvm::Function *declaration : {aliasDeclaration, noAliasDeclaration})
      if (declaration && declaration->use_empty())
        declaration->eraseFromParent();
  }

  llvm::PreservedAnalyses preserved;
  // Only calls were erased, so blocks and branches are unchanged.
  preserved.preserveSet<llvm::CFGAnalyses>();
  preserved.preserve<llvm::AAManager>();
  return preserved;
}

void AddMzaaIntrinsicReplacementPass(llvm::FunctionPassManager &functionPasses,
                                     bool removeOnly) {
  functionPasses.addPass(MzaaIntrinsicReplacementPass(removeOnly));
}

} // namespace zelto
