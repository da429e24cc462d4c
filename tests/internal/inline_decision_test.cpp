// The inline verdict: the system's never and always rules in front of LLVM's cost model.
#include "intrinsics/inline_decision.h"

#include <gtest/gtest.h>
#include <llvm/Analysis/AssumptionCache.h>
#include <llvm/Analysis/TargetLibraryInfo.h>
#include <llvm/Analysis/TargetTransformInfo.h>
#include <llvm/AsmParser/Parser.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/InstrTypes.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/Passes/PassBuilder.h>
#include <llvm/Support/SourceMgr.h>

#include <memory>
#include <string>

using namespace zelto;

namespace {

// Asks for the inline verdict on one call at a time and checks both its kind (never, always or a
// computed cost) and, for the fixed rules, its reason text. The fixture parses this module and
// registers the function analyses; CostOfCallIn() finds the call and hands the analyses over as
// callbacks. The callees differ from @writes in one property each, such as noinline, a read or a
// returned value, so that a changed verdict points to that property.
constexpr const char kModule[] = R"(
define void @writes(ptr %p) memory(argmem: write) {
  store i32 1, ptr %p
  ret void
}
define void @writes_noinline(ptr %p) noinline memory(argmem: write) {
  store i32 1, ptr %p
  ret void
}
define void @reads(ptr %p, ptr %q) memory(argmem: readwrite) {
  %v = load i32, ptr %q
  store i32 %v, ptr %p
  ret void
}
define i32 @writes_value(ptr %p) memory(argmem: write) {
  store i32 1, ptr %p
  ret i32 1
}
declare void @llvm.memcpy.p0.p0.i64(ptr, ptr, i64, i1)

define void @calls_writes(ptr %p) {
  call void @writes(ptr %p)
  ret void
}
define void @calls_writes_noinline(ptr %p) {
  call void @writes_noinline(ptr %p)
  ret void
}
define void @calls_reads(ptr %p) {
  call void @reads(ptr %p, ptr %p)
  ret void
}
define void @calls_writes_value(ptr %p) {
  %r = call i32 @writes_value(ptr %p)
  ret void
}
define void @calls_memcpy(ptr %p, ptr %q) {
  call void @llvm.memcpy.p0.p0.i64(ptr %p, ptr %q, i64 8, i1 false)
  ret void
}
define void @calls_pointer(ptr %slot, ptr %p) {
  %f = load ptr, ptr %slot
  call void %f(ptr %p)
  ret void
}
define void @calls_mismatched(ptr %p) {
  call void @writes(ptr %p, i32 7)
  ret void
}
)";

class InlineDecisionTest : public ::testing::Test {
protected:
  void SetUp() override {
    llvm::SMDiagnostic error;
    module = llvm::parseAssemblyString(kModule, error, context);
    ASSERT_TRUE(module) << error.getMessage().str();
    passBuilder.registerFunctionAnalyses(functionAnalyses);
  }

  // The verdict for the only call in the caller.
  llvm::InlineCost CostOfCallIn(const char *caller) {
    // The scan keeps the last call it meets, and the pointer is dereferenced below, so a caller
    // must contain a call.
    llvm::CallBase *call = nullptr;
    for (llvm::Instruction &instruction : llvm::instructions(*module->getFunction(caller)))
      if (auto *found = llvm::dyn_cast<llvm::CallBase>(&instruction))
        call = found;
    // The three callbacks compute an analysis when it is requested for a function and return a
    // reference to the result cached in the manager, which outlives the verdict's computation.
    auto targetInfo = [&](llvm::Function &f) -> llvm::TargetTransformInfo & {
      return functionAnalyses.getResult<llvm::TargetIRAnalysis>(f);
    };
    auto libraryInfo = [&](llvm::Function &f) -> const llvm::TargetLibraryInfo & {
      return functionAnalyses.getResult<llvm::TargetLibraryAnalysis>(f);
    };
    auto assumptions = [&](llvm::Function &f) -> llvm::AssumptionCache & {
      return functionAnalyses.getResult<llvm::AssumptionAnalysis>(f);
    };
    return ComputeZeltoInlineCost(*call, targetInfo, libraryInfo, assumptions,
                                  llvm::getInlineParams(300), nullptr);
  }

  // The context is declared first so that it is destroyed last, after the module and the cached
  // analyses that refer to its IR.
  llvm::LLVMContext context;
  std::unique_ptr<llvm::Module> module;
  llvm::PassBuilder passBuilder;
  llvm::FunctionAnalysisManager functionAnalyses;
};

} // namespace

TEST_F(InlineDecisionTest, FunctionPointerCallsAreNeverInlined) {
  // calls_pointer loads its callee from memory. calls_mismatched names @writes but passes an extra
  // i32, so the call's function type differs from the callee's and LLVM reports no called
  // function; both get the same reason.
  for (const char *caller : {"calls_pointer", "calls_mismatched"}) {
    llvm::InlineCost cost = CostOfCallIn(caller);
    EXPECT_TRUE(cost.isNever()) << caller;
    EXPECT_STREQ(cost.getReason(), "Function pointer calls cannot be inlined") << caller;
    EXPECT_FALSE(cost.getCostBenefit().has_value());
  }
}

TEST_F(InlineDecisionTest, IntrinsicsAreNeverInlined) {
  llvm::InlineCost cost = CostOfCallIn("calls_memcpy");
  EXPECT_TRUE(cost.isNever());
  // The reason shows that the intrinsic rule decided this, not the lack of a body for memcpy.
  EXPECT_STREQ(cost.getReason(), "Intrinsics cannot be inlined");
}

TEST_F(InlineDecisionTest, VoidWriteOnlyCalleeIsAlwaysInlined) {
  llvm::InlineCost cost = CostOfCallIn("calls_writes");
  EXPECT_TRUE(cost.isAlways());
  EXPECT_STREQ(cost.getReason(), "Function is void-return and only writes data");
  // InlineCost converts to true when inlining should go ahead, so an always verdict must convert
  // to true without a computed cost.
  EXPECT_TRUE(static_cast<bool>(cost));
  EXPECT_FALSE(cost.getCostBenefit().has_value());
}

TEST_F(InlineDecisionTest, NoinlineWriteOnlyCalleeGoesToLlvmsCostModel) {
  llvm::InlineCost cost = CostOfCallIn("calls_writes_noinline");
  EXPECT_FALSE(cost.isAlways());
  // LLVM's model refuses it for its attribute.
  EXPECT_TRUE(cost.isNever());
  // Comparing the reason as well proves that the always rule was not what answered.
  EXPECT_STRNE(cost.getReason(), "Function is void-return and only writes data");
}

TEST_F(InlineDecisionTest, ReadingOrValueReturningCalleesGetACost) {
  // Each callee breaks one half of the always rule: @reads returns void but also loads, while
  // @writes_value only writes but returns an i32. Variable means the verdict is a cost to hold
  // against the threshold of 300.
  for (const char *caller : {"calls_reads", "calls_writes_value"}) {
    llvm::InlineCost cost = CostOfCallIn(caller);
    EXPECT_TRUE(cost.isVariable()) << caller;
    EXPECT_TRUE(static_cast<bool>(cost)) << caller; // small enough for the threshold
  }
}
