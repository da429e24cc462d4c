// zelto_FinalizeModule: the floating-point mode on floating-point operations and the
// code-generation attributes of defined functions.
#include "support/test_support.h"

#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Operator.h>

#include <string>
#include <vector>

using namespace zelto_test;

namespace {

// Finalises small modules written as textual IR and checks which fast-math flags and function
// attributes come out. A test makes a target machine with the floating-point mode it wants, loads
// the IR bound to that machine, finalises with the same machine and then looks instructions up by
// name. Each load replaces the fixture's module, so pointers into the previous one must not be
// kept across it. The last test uses a second piece of IR to check that code tagged zelto.exact is
// exempt from fast mode.
void IgnoreMessage(void *, const char *, size_t) {}

// Every kind of instruction the floating-point mode touches or must leave alone, each with
// the flags it starts with.
constexpr const char kFloatOperations[] = R"(
declare <4 x float> @vector_math(<4 x float>)
declare i32 @integer_result(float)
declare x86_fp80 @long_double(x86_fp80)

define float @ops(float %a, float %b, <4 x float> %v, x86_fp80 %l, i1 %c) {
entry:
  %add = fadd float %a, %b
  %sub = fsub nnan float %a, %b
  %mul = fmul fast float %a, %b
  %div = fdiv arcp float %a, %b
  %rem = frem float %a, %b
  %cmp = fcmp ninf olt float %a, %b
  %neg = fneg nsz float %a
  %sel = select reassoc i1 %c, float %a, float %b
  %ext = fpext float %a to double
  %vec = call <4 x float> @vector_math(<4 x float> %v)
  %int = call i32 @integer_result(float %a)
  %big = call x86_fp80 @long_double(x86_fp80 %l)
  br label %next
next:
  %phi = phi nnan float [ %a, %entry ]
  ret float %phi
}
)";

class FinalizeTest : public ContextTest {
protected:
  void TearDown() override {
    // Machines made inside loops are all released here, so a test can build several without any
    // cleanup of its own.
    for (ZeltoTargetMachine machine : machines)
      zelto_DestroyTargetMachine(machine);
    ContextTest::TearDown();
  }

  ZeltoTargetMachine Machine(int32_t platform, int32_t floatMode) {
    // The object format follows the platform: Machine(1, 3) passes 2 and Machine(2, 3) passes 0.
    const int32_t objectFormat = platform == 1 ? 2 : 0;
    // Everything besides the platform, its object format and floatMode is fixed, so a difference
    // between two tests comes from those alone.
    machines.push_back(
        zelto_CreateTargetMachine(platform, "", 4, false, objectFormat, 0, 2, floatMode, 0, false));
    return machines.back();
  }

  void Load(const char *text, ZeltoTargetMachine machine) {
    // The member is about to be overwritten, so the module it holds is freed first. This is what
    // lets a loop load fresh IR for each mode.
    zelto_DestroyModule(module);
    // The length leaves out the terminating zero. Parser messages are dropped, so a failed parse
    // shows up only as the null module caught below, before it can be bound to a machine.
    module = zelto_ReadModule(context, text, std::string(text).size(), nullptr, IgnoreMessage);
    ASSERT_NE(module, nullptr);
    zelto_SetTargetMachineForModule(module, machine);
  }

  // Searches only the function "ops", and the named instruction must be a floating-point
  // operation, because getFastMathFlags may not be called on anything else. That rules out "int",
  // whose test uses isa instead.
  llvm::FastMathFlags Flags(const char *name) {
    for (llvm::Instruction &instruction : llvm::instructions(*M(module)->getFunction("ops")))
      if (instruction.getName() == name)
        return instruction.getFastMathFlags();
    // The failure is recorded here because the empty flags returned next would satisfy a caller
    // that expects none.
    ADD_FAILURE() << "no instruction " << name;
    return {};
  }

  std::vector<ZeltoTargetMachine> machines;
};

// The flags as LLVM prints them in IR (" nnan ninf", " fast"; empty for none).
std::string Text(llvm::FastMathFlags flags) {
  std::string text;
  llvm::raw_string_ostream out(text);
  flags.print(out);
  return text;
}

} // namespace

TEST_F(FinalizeTest, FastModeGivesTheTouchedOperationsAllSevenFlags) {
  ZeltoTargetMachine machine = Machine(2, 3);
  Load(kFloatOperations, machine);
  zelto_FinalizeModule(module, machine);
  EXPECT_MODULE_VALID(module);
  // The starting flags differ on purpose: "add" has none, "sub" has nnan, "div" has arcp and "mul"
  // is already fast. All must end up the same. "vec" and "big" show that calls returning a vector
  // or an x86_fp80 count too.
  for (const char *name : {"add", "sub", "mul", "div", "rem", "cmp", "vec", "big"}) {
    EXPECT_TRUE(Flags(name).isFast()) << name;
    EXPECT_TRUE(Flags(name).approxFunc() && Flags(name).allowContract()) << name;
  }
  // Left as they were.
  EXPECT_EQ(Text(Flags("neg")), " nsz");
  EXPECT_EQ(Text(Flags("sel")), " reassoc");
  EXPECT_EQ(Text(Flags("phi")), " nnan");
}

TEST_F(FinalizeTest, DeterministicAndHigherModesClearTheFlags) {
  // Modes 4, 7 and -1 must act exactly like 2, so a value with no meaning of its own clears flags
  // and does not keep them.
  for (int32_t mode : {2, 4, 7, -1}) {
    ZeltoTargetMachine machine = Machine(2, mode);
    Load(kFloatOperations, machine);
    zelto_FinalizeModule(module, machine);
    for (const char *name : {"add", "sub", "mul", "div", "rem", "cmp", "vec", "big"})
      EXPECT_TRUE(Flags(name).none()) << name << " mode " << mode;
    // Clearing skips the same instructions that setting skips: fneg and select keep the flags they
    // were parsed with.
    EXPECT_EQ(Text(Flags("neg")), " nsz") << mode;
    EXPECT_EQ(Text(Flags("sel")), " reassoc") << mode;
  }
}

TEST_F(FinalizeTest, DefaultModesKeepEveryFlag) {
  // The three instructions cover no flags, one flag and all flags, so both an added and a removed
  // flag would be noticed.
  for (int32_t mode : {0, 1}) {
    ZeltoTargetMachine machine = Machine(2, mode);
    Load(kFloatOperations, machine);
    zelto_FinalizeModule(module, machine);
    EXPECT_TRUE(Flags("add").none()) << mode;
    EXPECT_EQ(Text(Flags("sub")), " nnan") << mode;
    EXPECT_EQ(Text(Flags("mul")), " fast") << mode;
  }
}

TEST_F(FinalizeTest, CallsWithoutFloatingPointResultTakeNoFlags) {
  ZeltoTargetMachine machine = Machine(2, 3);
  Load(kFloatOperations, machine);
  zelto_FinalizeModule(module, machine);
  // LLVM treats a call as a floating-point operation by its result type. "int" takes a float but
  // returns i32, so it has no place for flags and setting them would be invalid.
  for (llvm::Instruction &instruction : llvm::instructions(*M(module)->getFunction("ops")))
    if (instruction.getName() == "int")
      EXPECT_FALSE(llvm::isa<llvm::FPMathOperator>(instruction));
  EXPECT_MODULE_VALID(module);
}

TEST_F(FinalizeTest, DefinedFunctionsKeepFramePointersAndMacOSDisablesJumpTables) {
  for (int32_t platform : {1, 2}) {
    ZeltoTargetMachine machine = Machine(platform, 0);
    Load(kFloatOperations, machine);
    zelto_FinalizeModule(module, machine);
    llvm::Function *defined = M(module)->getFunction("ops");
    // A missing attribute yields an empty string, so this comparison also proves that the
    // attribute is present.
    EXPECT_EQ(defined->getFnAttribute("frame-pointer").getValueAsString(), "all") << platform;
    EXPECT_EQ(defined->hasFnAttribute("no-jump-tables"), platform == 1) << platform;
    if (platform == 1)
      EXPECT_EQ(defined->getFnAttribute("no-jump-tables").getValueAsString(), "true");
    // Declarations have no body to generate code for, so neither attribute may appear on them on
    // either platform.
    for (const char *name : {"vector_math", "integer_result", "long_double"}) {
      llvm::Function *declaration = M(module)->getFunction(name);
      EXPECT_FALSE(declaration->hasFnAttribute("frame-pointer")) << name;
      EXPECT_FALSE(declaration->hasFnAttribute("no-jump-tables")) << name;
    }
  }
}

TEST_F(FinalizeTest, RunningTwiceGivesTheSameModule) {
  // Platform 1 with mode 3 makes finalisation add both the jump-table attribute and the fast
  // flags, so the second run meets everything the first one could have changed.
  ZeltoTargetMachine machine = Machine(1, 3);
  Load(kFloatOperations, machine);
  zelto_FinalizeModule(module, machine);
  const std::string once = PrintIR(M(module)->getFunction("ops"));
  zelto_FinalizeModule(module, machine);
  EXPECT_EQ(PrintIR(M(module)->getFunction("ops")), once);
  EXPECT_MODULE_VALID(module);
}

namespace {

// A front-end function that adds, then calls a math routine the provider serves at
// finalisation from the shared module; and a body already marked as the system's exact
// code, with flags of its own.
constexpr const char kExactMathModule[] = R"(
declare <4 x float> @zelto.intrinsic.acosh.3.v4f32(<4 x float>)

define <4 x float> @user(<4 x float> %a, <4 x float> %b) {
entry:
  %sum = fadd <4 x float> %a, %b
  %r = call <4 x float> @zelto.intrinsic.acosh.3.v4f32(<4 x float> %sum)
  ret <4 x float> %r
}

define float @marked(float %a, float %b) {
entry:
  %step = fsub nnan float %a, %b, !zelto.exact !0
  %plain = fmul float %step, %b
  ret float %plain
}

!0 = !{}
)";

} // namespace

// Fast mode relaxes the front end's arithmetic but not the code of the system's exact math:
// the routine cloned from the shared module, the helpers cloned with it and the wrapper keep
// the flags they have (none), their instructions and functions carry the tag, and an
// untagged instruction beside a tagged one is relaxed. The other modes clear every flag.
TEST_F(FinalizeTest, FastModeLeavesTheSystemsExactMathAlone) {
  ZeltoTargetMachine machine = Machine(2, 3);
  Load(kExactMathModule, machine);
  zelto_FinalizeModule(module, machine);
  EXPECT_MODULE_VALID(module);
  llvm::Module &m = *M(module);
  const unsigned exact = m.getContext().getMDKindID("zelto.exact");

  // The IR only declares this function. Finalisation gives it a body under the same name, so the
  // call in "user" now reaches a definition.
  llvm::Function *wrapper = m.getFunction("zelto.intrinsic.acosh.3.v4f32");
  ASSERT_FALSE(wrapper->isDeclaration());
  std::vector<llvm::Function *> systems = {wrapper};
  // Any other defined function that is neither in the IR text nor the wrapper was brought in by
  // finalisation.
  for (llvm::Function &f : m)
    if (!f.isDeclaration() && f.getName() != "user" && f.getName() != "marked" && &f != wrapper)
      systems.push_back(&f);
  ASSERT_GT(systems.size(), 1u) << "no routine was cloned";
  size_t floatingPoint = 0;
  for (llvm::Function *f : systems) {
    EXPECT_NE(f->getMetadata(exact), nullptr) << f->getName().str();
    for (llvm::Instruction &instruction : llvm::instructions(*f))
      if (llvm::isa<llvm::FPMathOperator>(instruction)) {
        ++floatingPoint;
        EXPECT_TRUE(instruction.getFastMathFlags().none()) << PrintIR(&instruction);
        EXPECT_NE(instruction.getMetadata(exact), nullptr) << PrintIR(&instruction);
      }
  }
  // Keeps the loop above from passing without having checked a meaningful number of instructions.
  EXPECT_GT(floatingPoint, 10u);

  // The call to the exact routine returns a float vector, so it is relaxed along with the
  // addition. The exemption covers the routine's code, not its callers.
  for (llvm::Instruction &instruction : llvm::instructions(*m.getFunction("user")))
    if (llvm::isa<llvm::FPMathOperator>(instruction))
      EXPECT_TRUE(instruction.getFastMathFlags().isFast()) << PrintIR(&instruction);
  // The tag works per instruction: "step" carries it and keeps just nnan, while its untagged
  // neighbour "plain" becomes fast.
  for (llvm::Instruction &instruction : llvm::instructions(*m.getFunction("marked"))) {
    if (instruction.getName() == "step")
      EXPECT_EQ(Text(instruction.getFastMathFlags()), " nnan");
    if (instruction.getName() == "plain")
      EXPECT_TRUE(instruction.getFastMathFlags().isFast());
  }

  // Clearing ignores the tag, so even "step" loses its nnan here. Selects are left out because
  // finalisation does not touch their flags.
  for (int32_t mode : {2, 4}) {
    ZeltoTargetMachine other = Machine(2, mode);
    Load(kExactMathModule, other);
    zelto_FinalizeModule(module, other);
    for (llvm::Function &f : *M(module))
      for (llvm::Instruction &instruction : llvm::instructions(f))
        if (llvm::isa<llvm::FPMathOperator>(instruction) && !llvm::isa<llvm::SelectInst>(instruction))
          EXPECT_TRUE(instruction.getFastMathFlags().none()) << mode << PrintIR(&instruction);
  }
}
