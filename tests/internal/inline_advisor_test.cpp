// The system's inline advisor: advice from the inline decision, invokes refused, mandatory
// advice passed through.
#include "passes/inline_advisor.h"

#include <gtest/gtest.h>
#include <llvm/AsmParser/Parser.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/InstrTypes.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/Passes/PassBuilder.h>
#include <llvm/Support/SourceMgr.h>

#include <memory>

using namespace zelto;

namespace {

// Parses a small IR module and asks the advisor about the single call or invoke in a named caller.
// The fixture registers the function analyses before creating the advisor. Recommended() then
// finds the call site, takes the advice, reads the recommendation and records that nothing was
// inlined, so the module keeps its calls. Each caller below must hold exactly one call site,
// because its name is the only way a test selects it.
constexpr const char kModule[] = R"(
define void @writes(ptr %p) memory(argmem: write) {
  store i32 1, ptr %p
  ret void
}
define i32 @small(i32 %x) {
  %y = add i32 %x, 1
  ret i32 %y
}
define void @forced(ptr %p) alwaysinline {
  %v = load i32, ptr %p
  store i32 %v, ptr %p
  ret void
}
declare i32 @personality(...)

define void @calls_writes(ptr %p) {
  call void @writes(ptr %p)
  ret void
}
define void @calls_pointer(ptr %f, ptr %p) {
  call void %f(ptr %p)
  ret void
}
define i32 @calls_small(i32 %x) {
  %r = call i32 @small(i32 %x)
  ret i32 %r
}
define void @calls_forced(ptr %p) {
  call void @forced(ptr %p)
  ret void
}
define void @invokes_writes(ptr %p) personality ptr @personality {
  invoke void @writes(ptr %p) to label %done unwind label %failed
done:
  ret void
failed:
  %pad = landingpad { ptr, i32 } cleanup
  resume { ptr, i32 } %pad
}
)";

class ZeltoInlineAdvisorTest : public ::testing::Test {
protected:
  void SetUp() override {
    llvm::SMDiagnostic error;
    module = llvm::parseAssemblyString(kModule, error, context);
    ASSERT_TRUE(module) << error.getMessage().str();
    passBuilder.registerFunctionAnalyses(functionAnalyses);
    advisor = std::make_unique<ZeltoInlineAdvisor>(*module, functionAnalyses,
                                                   llvm::getInlineParams(300));
  }

  // Returns the first call site. CallBase covers invokes as well as calls, which lets
  // invokes_writes use the same lookup. A reference has to be returned, so a caller without a call
  // site aborts.
  llvm::CallBase &CallIn(const char *caller) {
    for (llvm::Instruction &instruction : llvm::instructions(*module->getFunction(caller)))
      if (auto *call = llvm::dyn_cast<llvm::CallBase>(&instruction))
        return *call;
    ADD_FAILURE() << "no call in " << caller;
    std::abort();
  }

  bool Recommended(const char *caller, bool mandatoryOnly = false) {
    std::unique_ptr<llvm::InlineAdvice> advice =
        advisor->getAdvice(CallIn(caller), mandatoryOnly);
    EXPECT_TRUE(advice);
    if (!advice)
      return false;
    const bool recommended = advice->isInliningRecommended();
    // LLVM's InlineAdvice asserts on destruction that it was told the outcome, so the advice must
    // be recorded before it goes out of scope.
    advice->recordUnattemptedInlining();
    return recommended;
  }

  // Members are destroyed in reverse order: the advisor goes before the analyses and the module,
  // and the module before the context that owns its types.
  llvm::LLVMContext context;
  std::unique_ptr<llvm::Module> module;
  llvm::PassBuilder passBuilder;
  llvm::FunctionAnalysisManager functionAnalyses;
  std::unique_ptr<ZeltoInlineAdvisor> advisor;
};

} // namespace

TEST_F(ZeltoInlineAdvisorTest, FollowsTheInlineDecision) {
  EXPECT_TRUE(Recommended("calls_writes"));   // always
  EXPECT_FALSE(Recommended("calls_pointer")); // never
  EXPECT_TRUE(Recommended("calls_small"));    // cost below the threshold
}

TEST_F(ZeltoInlineAdvisorTest, InvokesAreNeverRecommended) {
  // The callee is the one recommended for calls_writes, so only the invoke form accounts for the
  // refusal.
  EXPECT_FALSE(Recommended("invokes_writes"));
}

TEST_F(ZeltoInlineAdvisorTest, MandatoryAdviceKeepsTheRecommendation) {
  EXPECT_TRUE(Recommended("calls_forced", /*mandatoryOnly=*/true));
  // @small lacks alwaysinline, so mandatory-only advice turns down a call that the cost threshold
  // accepts.
  EXPECT_FALSE(Recommended("calls_small", /*mandatoryOnly=*/true));
}

TEST_F(ZeltoInlineAdvisorTest, PrintsLlvmsPlaceholder) {
  std::string text;
  llvm::raw_string_ostream out(text);
  advisor->print(out);
  EXPECT_EQ(text, "Unimplemented InlineAdvisor print\n");
}
