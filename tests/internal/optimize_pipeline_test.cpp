// The optimisation run around the pipeline: the target library information, the
// alias-analysis chain by level, and the system's diagnostic raised by a pass inside the run.
#include "context/compiler_context.h"
#include "intrinsics/zelto_diagnostic.h"
#include "codegen/optimize.h"
#include "codegen/target_machine.h"
#include "codegen/vector_function_mappings.h"

#include <gtest/gtest.h>
#include <llvm/Analysis/AliasAnalysis.h>
#include <llvm/Analysis/MemoryLocation.h>
#include <llvm/AsmParser/Parser.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/Passes/PassBuilder.h>
#include <llvm/Support/SourceMgr.h>
#include <llvm/Target/TargetMachine.h>

#include <memory>
#include <string>
#include <vector>

using namespace zelto;

namespace {

// The fixture owns the compiler context, the current module and every target machine record a test
// asks for, so tests can hold plain references to them until TearDown.
class OptimizePipelineTest : public ::testing::Test {
protected:
  void SetUp() override { compilerContext.reset(CreateCompilerContext()); }
  void TearDown() override {
    for (TargetMachineRecord *record : records)
      DestroyTargetMachineRecord(record);
    // The module lives in the LLVM context held by the compiler context, so it has to go first.
    module.reset();
    compilerContext.reset();
  }

  // The vector stores pointers, so a returned reference stays valid when later calls make the
  // vector grow.
  TargetMachineRecord &Record(int32_t platform, int32_t cpu, int32_t floatMode = 0) {
    TargetMachineRequest request;
    request.platform = platform;
    request.cpu = cpu;
    request.objectFormat = platform == 1 ? 2 : 0;
    request.optLevel = 2;
    request.floatMode = floatMode;
    records.push_back(CreateTargetMachineRecord(request));
    return *records.back();
  }

  // A second call replaces the module, which ends the life of the one returned before.
  llvm::Module &Parse(const char *text) {
    llvm::SMDiagnostic error;
    module = llvm::parseAssemblyString(text, error, compilerContext->llvmContext);
    EXPECT_TRUE(module) << error.getMessage().str();
    return *module;
  }

  std::unique_ptr<CompilerContext> compilerContext;
  std::unique_ptr<llvm::Module> module;
  std::vector<TargetMachineRecord *> records;
};

struct Received {
  int32_t code;
  int32_t severity;
  std::string location;
  std::string message;
};

// The user pointer is the vector that the test hands to OptimizeModule. The texts arrive as
// pointer and length, so they are copied by length without relying on a terminating zero.
void Collect(void *user, int32_t code, int32_t severity, const char *location,
             uint64_t locationLength, const char *message, uint64_t messageLength) {
  static_cast<std::vector<Received> *>(user)->push_back(
      {code, severity, std::string(location, locationLength), std::string(message, messageLength)});
}

// Raises the system's diagnostic twice, as the system's validation passes do.
struct RaiseZeltoDiagnosticPass : llvm::PassInfoMixin<RaiseZeltoDiagnosticPass> {
  llvm::PreservedAnalyses run(llvm::Module &module, llvm::ModuleAnalysisManager &) {
    // Static strings outlive the diagnostic, which is given only pointers into them.
    static const std::string location = "kernel.zl:7:1";
    static const std::string message = "expected the loop to be vectorized";
    // Raising the same diagnostic twice shows that repeats are delivered one by one and not
    // merged.
    for (int i = 0; i < 2; ++i)
      module.getContext().diagnose(ZeltoDiagnostic(1321, location.data(), location.size(),
                                                   message.data(), message.size()));
    // Raising a diagnostic changes no IR, so all analyses stay valid.
    return llvm::PreservedAnalyses::all();
  }
};

// Runs after the raising pass: an error diagnostic does not stop the pipeline.
struct RecordRunPass : llvm::PassInfoMixin<RecordRunPass> {
  explicit RecordRunPass(bool &ran) : ran(&ran) {}
  llvm::PreservedAnalyses run(llvm::Module &, llvm::ModuleAnalysisManager &) {
    *ran = true;
    return llvm::PreservedAnalyses::all();
  }
  // A pointer lets the pass be moved into the pass manager while it still writes to the test's own
  // flag.
  bool *ran;
};

// The pointers are plain parameters, so nothing but the metadata can tell the stores apart. The
// first store is in scope !1 and declares noalias with !2; the second is in !2 and declares
// noalias with !1.
constexpr const char kScopedStores[] = R"(
define void @stores(ptr %a, ptr %b) {
  store i32 0, ptr %a, !alias.scope !3, !noalias !4
  store i32 1, ptr %b, !alias.scope !4, !noalias !3
  ret void
}
!0 = distinct !{!0, !"domain"}
!1 = distinct !{!1, !0, !"a"}
!2 = distinct !{!2, !0, !"b"}
!3 = !{!1}
!4 = !{!2}
)";

} // namespace

TEST_F(OptimizePipelineTest, LibraryInfoHasNoMemsetPatternAndKnowsTheMappings) {
  llvm::Module &m = Parse("");
  for (int32_t platform : {1, 2}) {
    TargetMachineRecord &record = Record(platform, 4);
    VectorFunctionMappings mappings(record.cpu);
    llvm::TargetLibraryInfoImpl info = MakeTargetLibraryInfo(record, m, mappings);
    for (llvm::LibFunc function : {llvm::LibFunc_memset_pattern16, llvm::LibFunc_memset_pattern4,
                                   llvm::LibFunc_memset_pattern8})
      EXPECT_FALSE(llvm::TargetLibraryInfo(info).has(function)) << platform;
    // The last argument asks for the unmasked variant: four lanes of llvm.sin.f32 map to
    // llvm.sin.v4f32.
    EXPECT_EQ(info.getVectorizedFunction("llvm.sin.f32", llvm::ElementCount::getFixed(4), false),
              "llvm.sin.v4f32");
  }
  // The platform's C library has them, so only the system keeps them away.
  llvm::TargetLibraryInfoImpl darwin(Record(1, 4).targetMachine->getTargetTriple());
  EXPECT_TRUE(llvm::TargetLibraryInfo(darwin).has(llvm::LibFunc_memset_pattern16));
}

TEST_F(OptimizePipelineTest, ScopedNoAliasJoinsTheChainAtLevelTwo) {
  llvm::Module &m = Parse(kScopedStores);
  llvm::Function &function = *m.getFunction("stores");
  std::vector<llvm::StoreInst *> stores;
  for (llvm::Instruction &instruction : llvm::instructions(function))
    if (auto *store = llvm::dyn_cast<llvm::StoreInst>(&instruction))
      stores.push_back(store);
  ASSERT_EQ(stores.size(), 2u);

  for (uint32_t level = 0; level <= 3; ++level) {
    // Alias results are cached in the analysis manager, so each level gets a new one.
    llvm::PassBuilder passBuilder;
    llvm::FunctionAnalysisManager functionAnalyses;
    llvm::AAManager chain = BuildAliasAnalysisChain(level, functionAnalyses);
    // This has to come before registerFunctionAnalyses: the manager keeps the first registration
    // of an analysis, so the default chain of the pass builder is then ignored. The lambda is
    // called at once and only once, so moving the chain out of it is fine.
    functionAnalyses.registerPass([&] { return std::move(chain); });
    passBuilder.registerFunctionAnalyses(functionAnalyses);
    llvm::AAResults &aliasing = functionAnalyses.getResult<llvm::AAManager>(function);
    // MemoryLocation::get carries the scope metadata of each store into the query.
    llvm::AliasResult result = aliasing.alias(llvm::MemoryLocation::get(stores[0]),
                                              llvm::MemoryLocation::get(stores[1]));
    // Levels 0 and 1 give MayAlias, levels 2 and 3 give NoAlias.
    EXPECT_EQ(result, level >= 2 ? llvm::AliasResult::NoAlias : llvm::AliasResult::MayAlias)
        << "level " << level;
  }
}

TEST_F(OptimizePipelineTest, ZeltoDiagnosticOfAPassReachesTheClientAndThePipelineGoesOn) {
  llvm::Module &m = Parse("define void @f() {\n  ret void\n}\n");
  TargetMachineRecord &record = Record(2, 6, /*floatMode=*/2);
  std::vector<Received> received;
  bool ranAfter = false;
  PipelineSettings seen;
  auto build = [&](llvm::ModulePassManager &passes, const PipelineSettings &settings) {
    // The settings are copied so that they can be checked after the run, and the regular pipeline
    // is built first so that the two test passes run at its end.
    seen = settings;
    BuildPassPipeline(passes, settings);
    passes.addPass(RaiseZeltoDiagnosticPass());
    passes.addPass(RecordRunPass(ranAfter));
  };
  // The request supplies level 2, optimisation for size and debug flags 5. The float mode is not
  // part of it: the 2 seen below comes from the target machine record.
  OptimizeModule(m, record, &received, Collect, OptimizationRequest{2, true, 5}, build);

  EXPECT_TRUE(ranAfter);
  ASSERT_EQ(received.size(), 2u);
  for (const Received &diagnostic : received) {
    EXPECT_EQ(diagnostic.code, 1321);
    // Severity 0 is LLVM's DS_Error.
    EXPECT_EQ(diagnostic.severity, 0);
    EXPECT_EQ(diagnostic.location, "kernel.zl:7:1");
    EXPECT_EQ(diagnostic.message, "expected the loop to be vectorized");
  }
  EXPECT_EQ(seen.level, 2u);
  EXPECT_TRUE(seen.optimizeForSize);
  EXPECT_EQ(seen.debugInfoFlags, 5u);
  EXPECT_EQ(seen.floatMode, 2);
  EXPECT_EQ(seen.record, &record);
  // The handler must be gone after the run, since the received vector it would write to is local
  // to this test while the context lives on.
  EXPECT_EQ(m.getContext().getDiagnosticHandlerCallBack(), nullptr);
}
