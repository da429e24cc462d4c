// The remark handler on its own: which diagnostics reach the client and the texts they carry.
#include "context/compiler_context.h"
#include "intrinsics/zelto_diagnostic.h"
#include "codegen/remarks.h"
#include "codegen/target_machine.h"

#include <gtest/gtest.h>
#include <llvm/CodeGen/MachineBasicBlock.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineModuleInfo.h>
#include <llvm/CodeGen/MachineOptimizationRemarkEmitter.h>
#include <llvm/IR/DiagnosticInfo.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/Target/TargetMachine.h>

#include <memory>
#include <string>
#include <vector>

using namespace zelto;

namespace {

// What LLVM prints in front of the text of a remark without a debug location.
#define NO_LOCATION "<unknown>:0:0: "

// One call of the client callback. The texts are copied into owned strings because the callback
// gets them as pointer and length, and the tests read them after the diagnostic has been
// destroyed.
struct Received {
  int32_t code;
  int32_t severity;
  std::string location;
  std::string message;
};

// The user pointer is the vector that Report places in the handler context. Each call appends one
// entry, so the vector's size tells how many times the handler called back for a diagnostic. The
// strings are built from the given lengths and do not rely on a terminating null.
void Collect(void *user, int32_t code, int32_t severity, const char *location,
             uint64_t locationLength, const char *message, uint64_t messageLength) {
  static_cast<std::vector<Received> *>(user)->push_back(
      {code, severity, std::string(location, locationLength), std::string(message, messageLength)});
}

// Gives every remark a real place in the IR: a function named kernel with one entry block that
// holds only a return. The "Function:    kernel" line in the expected texts comes from here, and
// since no instruction has a debug location, the printed messages start with NO_LOCATION.
class RemarkHandlerTest : public ::testing::Test {
protected:
  void SetUp() override {
    function = llvm::Function::Create(
        llvm::FunctionType::get(llvm::Type::getVoidTy(context), false),
        llvm::GlobalValue::ExternalLinkage, "kernel", module);
    block = llvm::BasicBlock::Create(context, "entry", function);
    ret = llvm::IRBuilder<>(block).CreateRetVoid();
  }

  // Calls the handler directly instead of through the LLVM context, so nothing else can filter or
  // add diagnostics. The vector is new on each call, which lets an empty result mean that the
  // callback did not run at all. The handler context points at this local vector and is used only
  // during the call.
  std::vector<Received> Report(const llvm::DiagnosticInfo &diagnostic) {
    std::vector<Received> received;
    RemarkHandlerContext handler{&received, Collect};
    PrintOptimizationRemark(&diagnostic, &handler);
    return received;
  }

  // Must stay declared before the module, which is built in it and has to be destroyed first;
  // members are destroyed in reverse order.
  llvm::LLVMContext context;
  llvm::Module module{"remarks", context};
  // This pointer and the two below refer to objects owned by the module, so the fixture does not
  // delete them.
  llvm::Function *function = nullptr;
  llvm::BasicBlock *block = nullptr;
  llvm::Instruction *ret = nullptr;
};

} // namespace

TEST_F(RemarkHandlerTest, PerformedOptimisationsAreDropped) {
  EXPECT_TRUE(Report(llvm::OptimizationRemark("inline", "Inlined", ret) << "done").empty());
}

TEST_F(RemarkHandlerTest, MissedRemarkHasHeaderAndLabels) {
  std::vector<Received> received =
      Report(llvm::OptimizationRemarkMissed("loop-vectorize", "MissedDetails", ret)
             << "loop not vectorized");
  // An ASSERT rather than an EXPECT, because the lines below index the first element and must not
  // run on an empty vector.
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].code, 0);
  EXPECT_EQ(received[0].severity, 2);
  EXPECT_EQ(received[0].location, "");
  // The whole text is compared, so the padding after each label matters, as does the absence of a
  // line break after the function name.
  EXPECT_EQ(received[0].message, "---------------------------\n"
                                 "Remark Type: Missed Optimization\n"
                                 "Message:     " NO_LOCATION "loop not vectorized\n"
                                 "Pass:        loop-vectorize\n"
                                 "Remark:      MissedDetails\n"
                                 "Function:    kernel");
}

TEST_F(RemarkHandlerTest, AnalysisRemarkHasItsOwnHeader) {
  std::vector<Received> received =
      Report(llvm::OptimizationRemarkAnalysis("loop-vectorize", "CantVectorizeCall", ret)
             << "call instruction cannot be vectorized");
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].message, "---------------------------\n"
                                 "Remark Type: Analysis\n"
                                 "Message:     " NO_LOCATION
                                 "call instruction cannot be vectorized\n"
                                 "Pass:        loop-vectorize\n"
                                 "Remark:      CantVectorizeCall\n"
                                 "Function:    kernel");
}

// The FP-commute and aliasing remarks are subclasses of the analysis remark in LLVM but have
// diagnostic kinds of their own. They therefore lack the dashed line and the "Remark Type" line,
// while the four labelled lines stay the same.
TEST_F(RemarkHandlerTest, OtherRemarkKindsHaveNoHeader) {
  std::vector<Received> commute =
      Report(llvm::OptimizationRemarkAnalysisFPCommute("loop-vectorize", "CantReorderFPOps",
                                                       ret->getDebugLoc(), block)
             << "fp");
  ASSERT_EQ(commute.size(), 1u);
  EXPECT_EQ(commute[0].message, "Message:     " NO_LOCATION "fp\n"
                                "Pass:        loop-vectorize\n"
                                "Remark:      CantReorderFPOps\n"
                                "Function:    kernel");

  std::vector<Received> aliasing =
      Report(llvm::OptimizationRemarkAnalysisAliasing("loop-vectorize", "CantReorderMemOps",
                                                      ret->getDebugLoc(), block)
             << "mem");
  ASSERT_EQ(aliasing.size(), 1u);
  // rfind with start position 0 can match only at the very beginning, so a result of 0 means that
  // the text starts with this prefix. That also rules out a header in front of it.
  EXPECT_EQ(aliasing[0].message.rfind("Message:     " NO_LOCATION "mem\n", 0), 0u)
      << aliasing[0].message;
}

// This diagnostic is built from a function, a location and a text only, so it has no pass or
// remark name to print. The two labels are still written, with nothing after their padding. Its
// LLVM severity is warning, which the client sees as 1.
TEST_F(RemarkHandlerTest, OptimisationFailureIsAWarningWithAnEmptyPassName) {
  std::vector<Received> received = Report(llvm::DiagnosticInfoOptimizationFailure(
      *function, ret->getDebugLoc(), "loop not vectorized: failed"));
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].severity, 1);
  EXPECT_EQ(received[0].message, "Message:     " NO_LOCATION "loop not vectorized: failed\n"
                                 "Pass:        \n"
                                 "Remark:      \n"
                                 "Function:    kernel");
}

TEST_F(RemarkHandlerTest, OtherDiagnosticsArriveAsTheirPrintedText) {
  // The generic diagnostic keeps a reference to the twine instead of copying the text, so the
  // twine is a named variable that outlives each Report call below.
  llvm::Twine text("something went wrong");
  std::vector<Received> warning = Report(llvm::DiagnosticInfoGeneric(text, llvm::DS_Warning));
  ASSERT_EQ(warning.size(), 1u);
  EXPECT_EQ(warning[0].code, 0);
  EXPECT_EQ(warning[0].severity, 1);
  EXPECT_EQ(warning[0].location, "");
  EXPECT_EQ(warning[0].message, "something went wrong");

  // With the warning above, this fixes the client's scale: error 0, warning 1, and both note and
  // remark 2. LLVM's own enumeration numbers remark 2 and note 3, so the value cannot simply be
  // cast.
  EXPECT_EQ(Report(llvm::DiagnosticInfoGeneric(text, llvm::DS_Error))[0].severity, 0);
  EXPECT_EQ(Report(llvm::DiagnosticInfoGeneric(text, llvm::DS_Note))[0].severity, 2);
  EXPECT_EQ(Report(llvm::DiagnosticInfoGeneric(text, llvm::DS_Remark))[0].severity, 2);
}

TEST_F(RemarkHandlerTest, ZeltoDiagnosticKeepsCodeAndLocationBesideTheBareMessage) {
  const std::string location = "kernel.zl:12:3";
  const std::string message = "loop was expected to be vectorized";
  // The diagnostic takes pointers with lengths, so both strings are named locals that stay alive
  // while Report runs.
  std::vector<Received> received = Report(ZeltoDiagnostic(
      1320, location.data(), location.size(), message.data(), message.size()));
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].code, 1320);
  EXPECT_EQ(received[0].severity, 0);
  EXPECT_EQ(received[0].location, location);
  // The message comes back without the location in front and without the pass, remark and function
  // labels; the location travels in its own argument.
  EXPECT_EQ(received[0].message, message);

  // A null location of length 0 has to reach the client as an empty location, with the callback
  // still called once.
  std::vector<Received> unlocated = Report(ZeltoDiagnostic(1310, nullptr, 0, "x", 1));
  ASSERT_EQ(unlocated.size(), 1u);
  EXPECT_EQ(unlocated[0].location, "");
}

// There is nothing to compare here: the test passes when the handler returns without calling
// through the null pointer, even for an error.
TEST_F(RemarkHandlerTest, NullCallbackConsumesTheDiagnostic) {
  RemarkHandlerContext handler{nullptr, nullptr};
  llvm::Twine text("ignored");
  llvm::DiagnosticInfoGeneric diagnostic(text, llvm::DS_Error);
  PrintOptimizationRemark(&diagnostic, &handler);
}

TEST_F(RemarkHandlerTest, MachineRemarksFollowTheIrRules) {
  std::unique_ptr<CompilerContext> zeltoContext(CreateCompilerContext());
  TargetMachineRequest request;
  request.platform = 2;
  request.cpu = 4;
  TargetMachineRecord *record = CreateTargetMachineRecord(request);
  ASSERT_NE(record->targetMachine, nullptr);
  // LLVM requires the module's data layout to be compatible with the target machine before a
  // machine function is created, so this has to come before getOrCreateMachineFunction.
  module.setDataLayout(record->targetMachine->createDataLayout());
  {
    // The inner scope ends the life of the machine module info before the record with its target
    // machine is destroyed at the end of the test.
    llvm::MachineModuleInfo machineModule(record->targetMachine);
    llvm::MachineFunction &machineFunction = machineModule.getOrCreateMachineFunction(*function);
    // The block is created but not inserted into the machine function, so it is not in the
    // function's block list. It only gives the remarks a code region, through which they find the
    // function name.
    llvm::MachineBasicBlock *machineBlock = machineFunction.CreateMachineBasicBlock(block);

    EXPECT_TRUE(Report(llvm::MachineOptimizationRemark("regalloc", "Spill", {}, machineBlock))
                    .empty());

    std::vector<Received> missed = Report(
        llvm::MachineOptimizationRemarkMissed("machine-licm", "NotHoisted", {}, machineBlock)
        << "not hoisted");
    ASSERT_EQ(missed.size(), 1u);
    EXPECT_EQ(missed[0].message, "---------------------------\n"
                                 "Remark Type: Missed Optimization\n"
                                 "Message:     " NO_LOCATION "not hoisted\n"
                                 "Pass:        machine-licm\n"
                                 "Remark:      NotHoisted\n"
                                 "Function:    kernel");

    std::vector<Received> analysis = Report(
        llvm::MachineOptimizationRemarkAnalysis("prologepilog", "StackSize", {}, machineBlock)
        << "8 bytes");
    ASSERT_EQ(analysis.size(), 1u);
    EXPECT_EQ(analysis[0].message.rfind("---------------------------\n"
                                        "Remark Type: Analysis\n"
                                        "Message:     " NO_LOCATION "8 bytes\n",
                                        0),
              0u)
        << analysis[0].message;
    // As the block was never inserted, it is handed back to the machine function explicitly, after
    // the last remark that refers to it.
    machineFunction.deleteMachineBasicBlock(machineBlock);
  }
  DestroyTargetMachineRecord(record);
}
