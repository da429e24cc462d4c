// The system's three alias analyses, each on its own and as the pipeline's chain (BasicAA,
// scoped no-alias, then MZAA, stack and returned-pointer analyses): a table of pointer pairs
// with the answer of every analysis and of the chain, and their call mod/ref answers.
#include "codegen/optimize.h"
#include "passes/mzaa_alias_analysis.h"
#include "passes/return_no_alias_analysis.h"
#include "passes/stack_alias_analysis.h"
#include "passes/zelto_alias_analyses.h"

#include <gtest/gtest.h>
#include <llvm/Analysis/AliasAnalysis.h>
#include <llvm/Analysis/MemoryLocation.h>
#include <llvm/AsmParser/Parser.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/ValueSymbolTable.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Passes/PassBuilder.h>
#include <llvm/Support/SourceMgr.h>

#include <memory>
#include <string>

using namespace zelto;

namespace {

// A front end's module: job structs whose pointer members own their memory, a type-mapped
// buffer struct, an unflagged struct, a struct whose second member owns one level deeper, and
// one whose debug member list holds a static member; stack objects, a global and calls.
//   Job     { float *in (1), float *out (1), Buffer a (1), Buffer b (1), float scale (0) }, flag
//   Buffer  { float *data (1), int length (0) }
//   Plain   { float *x (0), float *y (0) }
//   Pair    { float *x (0), float *y (0) }
//   Nest    { Pair *owner (2), float *other (1) }, flag
//   Shifted { float *a (1), static int s, float *b (0), float *c (1) }
//   Holder  { Job *job (1) }, flag
constexpr const char kModule[] = R"(
target datalayout = "e-m:e-p270:32:32-p271:32:32-p272:64:64-i64:64-i128:128-f80:128-n8:16:32:64-S128"
target triple = "x86_64-unknown-linux-gnu"

%Buffer = type { ptr, i32 }
%Job = type { ptr, ptr, %Buffer, %Buffer, float }
%Plain = type { ptr, ptr }
%Pair = type { ptr, ptr }
%Nest = type { ptr, ptr }
%Shifted = type { ptr, ptr, ptr }
%Holder = type { ptr }

@job_global = global %Job zeroinitializer, !dbg !60

declare void @keep(ptr)
declare ptr @identity(ptr) memory(read)
declare ptr @make()
declare noalias ptr @make_fresh()

define internal void @lane(ptr %a) memory(argmem: write) !zelto.spmd !70 {
  store float 1.0, ptr %a
  ret void
}
define internal void @pure_lane() memory(none) !zelto.spmd !70 {
  ret void
}
define internal void @plain_writer(ptr %a) memory(argmem: write) {
  store float 1.0, ptr %a
  ret void
}

define void @subject(ptr %job, ptr %plain, ptr %nest, ptr %shifted, ptr %array, i64 %i, ptr %holder) !dbg !50 {
entry:
  %slot = alloca ptr
  %local = alloca [4 x float]
  %escaped = alloca [4 x float]
  %returned = alloca [4 x float]
  store ptr %array, ptr %slot
  %from.slot = load ptr, ptr %slot
  call void @keep(ptr %escaped)
  %same = call ptr @identity(ptr %returned)
  %in = load ptr, ptr %job
  %out.addr = getelementptr inbounds i8, ptr %job, i64 8
  %out = load ptr, ptr %out.addr
  %in.again = load ptr, ptr %job
  %in.4 = getelementptr inbounds i8, ptr %in, i64 4
  %in.i = getelementptr inbounds float, ptr %in, i64 %i
  %out.i = getelementptr inbounds float, ptr %out, i64 %i
  %a.addr = getelementptr inbounds i8, ptr %job, i64 16
  %a.data = load ptr, ptr %a.addr
  %b.addr = getelementptr inbounds i8, ptr %job, i64 32
  %b.data = load ptr, ptr %b.addr
  %a.value = load %Buffer, ptr %a.addr
  %a.data.extracted = extractvalue %Buffer %a.value, 0
  %scale.addr = getelementptr inbounds i8, ptr %job, i64 48
  %in.deeper = load ptr, ptr %in
  %plain.x = load ptr, ptr %plain
  %plain.y.addr = getelementptr inbounds i8, ptr %plain, i64 8
  %plain.y = load ptr, ptr %plain.y.addr
  %owner = load ptr, ptr %nest
  %owner.x = load ptr, ptr %owner
  %other.addr = getelementptr inbounds i8, ptr %nest, i64 8
  %other = load ptr, ptr %other.addr
  %sh.a = load ptr, ptr %shifted
  %sh.b.addr = getelementptr inbounds i8, ptr %shifted, i64 8
  %sh.b = load ptr, ptr %sh.b.addr
  %sh.c.addr = getelementptr inbounds i8, ptr %shifted, i64 16
  %sh.c = load ptr, ptr %sh.c.addr
  %g.in = load ptr, ptr @job_global
  %half.addr = getelementptr inbounds i8, ptr %job, i64 4
  %in.half = load ptr, ptr %half.addr
  %job.first = load ptr, ptr %holder
  %job.second = load ptr, ptr %holder
  %first.in = load ptr, ptr %job.first
  %g.out = load ptr, ptr getelementptr inbounds (i8, ptr @job_global, i64 8)
  %fresh = call noalias ptr @make()
  %fresh.other = call noalias ptr @make()
  %keeper = call noalias ptr @make()
  store ptr %array, ptr %keeper
  %from.fresh = load ptr, ptr %keeper
  %declared.fresh = call ptr @make_fresh()
  call void @lane(ptr %array)
  call void @pure_lane()
  call void @plain_writer(ptr %array)
  ret void
}

!llvm.dbg.cu = !{!1}
!llvm.module.flags = !{!0}
!0 = !{i32 2, !"Debug Info Version", i32 3}
!1 = distinct !DICompileUnit(language: DW_LANG_C, file: !2, producer: "test", isOptimized: true, runtimeVersion: 0, emissionKind: FullDebug, globals: !{!60})
!2 = !DIFile(filename: "job.cs", directory: "/src")

!10 = !DIBasicType(name: "float", size: 32, encoding: DW_ATE_float)
!11 = !DIBasicType(name: "int", size: 32, encoding: DW_ATE_signed)
!12 = !DIBasicType(name: "long", size: 64, encoding: DW_ATE_signed)
!13 = !DIDerivedType(tag: DW_TAG_pointer_type, baseType: !10, size: 64)

!20 = !DICompositeType(tag: DW_TAG_structure_type, name: "Buffer", file: !2, size: 128, elements: !{!21, !22})
!21 = !DIDerivedType(tag: DW_TAG_member, name: "data", scope: !20, file: !2, baseType: !13, size: 64, offset: 0)
!22 = !DIDerivedType(tag: DW_TAG_member, name: "length", scope: !20, file: !2, baseType: !11, size: 32, offset: 64)

!30 = !DICompositeType(tag: DW_TAG_structure_type, name: "Job", file: !2, size: 448, elements: !{!31, !32, !33, !34, !35})
!31 = !DIDerivedType(tag: DW_TAG_member, name: "in", scope: !30, file: !2, baseType: !13, size: 64, offset: 0)
!32 = !DIDerivedType(tag: DW_TAG_member, name: "out", scope: !30, file: !2, baseType: !13, size: 64, offset: 64)
!33 = !DIDerivedType(tag: DW_TAG_member, name: "a", scope: !30, file: !2, baseType: !20, size: 128, offset: 128)
!34 = !DIDerivedType(tag: DW_TAG_member, name: "b", scope: !30, file: !2, baseType: !20, size: 128, offset: 256)
!35 = !DIDerivedType(tag: DW_TAG_member, name: "scale", scope: !30, file: !2, baseType: !10, size: 32, offset: 384)
!36 = !DIDerivedType(tag: DW_TAG_pointer_type, baseType: !30, size: 64)

!37 = !DICompositeType(tag: DW_TAG_structure_type, name: "Plain", file: !2, size: 128, elements: !{!38, !39})
!38 = !DIDerivedType(tag: DW_TAG_member, name: "x", scope: !37, file: !2, baseType: !13, size: 64, offset: 0)
!39 = !DIDerivedType(tag: DW_TAG_member, name: "y", scope: !37, file: !2, baseType: !13, size: 64, offset: 64)
!40 = !DIDerivedType(tag: DW_TAG_pointer_type, baseType: !37, size: 64)

!41 = !DICompositeType(tag: DW_TAG_structure_type, name: "Pair", file: !2, size: 128, elements: !{!38, !39})
!42 = !DIDerivedType(tag: DW_TAG_pointer_type, baseType: !41, size: 64)
!43 = !DICompositeType(tag: DW_TAG_structure_type, name: "Nest", file: !2, size: 128, elements: !{!44, !45})
!44 = !DIDerivedType(tag: DW_TAG_member, name: "owner", scope: !43, file: !2, baseType: !42, size: 64, offset: 0)
!45 = !DIDerivedType(tag: DW_TAG_member, name: "other", scope: !43, file: !2, baseType: !13, size: 64, offset: 64)
!46 = !DIDerivedType(tag: DW_TAG_pointer_type, baseType: !43, size: 64)

!47 = !DICompositeType(tag: DW_TAG_structure_type, name: "Shifted", file: !2, size: 192, elements: !{!48, !49, !80, !81})
!48 = !DIDerivedType(tag: DW_TAG_member, name: "a", scope: !47, file: !2, baseType: !13, size: 64, offset: 0)
!49 = !DIDerivedType(tag: DW_TAG_member, name: "s", scope: !47, file: !2, baseType: !11, flags: DIFlagStaticMember)
!80 = !DIDerivedType(tag: DW_TAG_member, name: "b", scope: !47, file: !2, baseType: !13, size: 64, offset: 64)
!81 = !DIDerivedType(tag: DW_TAG_member, name: "c", scope: !47, file: !2, baseType: !13, size: 64, offset: 128)
!82 = !DIDerivedType(tag: DW_TAG_pointer_type, baseType: !47, size: 64)

!50 = distinct !DISubprogram(name: "subject", scope: !2, file: !2, type: !51, spFlags: DISPFlagDefinition, unit: !1)
!51 = !DISubroutineType(types: !{null, !36, !40, !46, !82, !13, !12, !85})
!83 = !DICompositeType(tag: DW_TAG_structure_type, name: "Holder", file: !2, size: 64, elements: !{!84})
!84 = !DIDerivedType(tag: DW_TAG_member, name: "job", scope: !83, file: !2, baseType: !36, size: 64, offset: 0)
!85 = !DIDerivedType(tag: DW_TAG_pointer_type, baseType: !83, size: 64)
!60 = !DIGlobalVariableExpression(var: !61, expr: !DIExpression())
!61 = distinct !DIGlobalVariable(name: "job_global", scope: !1, file: !2, type: !30, isLocal: false, isDefinition: true)
!70 = !{}

!mzaa.Buffer = !{!90, !91, !92}
!mzaa.Job = !{!90, !91, !91, !91, !91, !92}
!mzaa.Plain = !{!93, !92, !92}
!mzaa.Pair = !{!93, !92, !92}
!mzaa.Nest = !{!90, !94, !91}
!mzaa.Shifted = !{!90, !91, !92, !91}
!mzaa.Holder = !{!90, !91}
!90 = !{i1 true}
!91 = !{i2 1}
!92 = !{i2 0}
!93 = !{i1 false}
!94 = !{i2 -2}

!zelto.typemap = !{!100, !101, !102, !103, !104, !105, !106, !107, !108}
!100 = !{%Buffer zeroinitializer, !20}
!101 = !{%Job zeroinitializer, !30}
!102 = !{%Plain zeroinitializer, !37}
!103 = !{%Pair zeroinitializer, !41}
!104 = !{%Nest zeroinitializer, !43}
!105 = !{%Shifted zeroinitializer, !47}
!106 = !{float 0.0, !10}
!107 = !{i32 0, !11}
!108 = !{%Holder zeroinitializer, !83}
)";

// Two answers are enough for the table. Ask and the chain check turn everything but NoAlias into
// May, so a partial or must-alias answer also counts as May and a row does not tell them apart.
enum Answer { No, May };

// Gives the answer as words, so that a failed comparison prints "no-alias" or "may-alias" instead
// of an enum number.
const char *Text(Answer answer) { return answer == No ? "no-alias" : "may-alias"; }

// One row of the table. Both names are looked up with Named, so they must be spelt as in kModule
// without the % or @. This is the test's own struct and has nothing to do with the %Pair type
// inside the module.
struct Pair {
  const char *a;
  const char *b;
  // The rows fill these fields by position and all four have one type, so changing their order
  // compiles and silently gives the columns another meaning. The first three are the answers of
  // single analyses, the last is that of the whole chain.
  Answer mzaa, stack, returned, chain;
  const char *why;
};

// The chain column can be No where the three before it are May. For "in.i" / "out.i" the offset is
// unknown, but BasicAA strips the indexing and asks the chain about the bases, which is the
// question of the row "in" / "out", and the MZAA analysis answers that with No. For "local" /
// "slot" BasicAA knows by itself that two allocas are separate objects. A chain answer of May next
// to a No in the same row would mean that a member of the chain was not asked.
const Pair kPairs[] = {
    // Front-end type knowledge.
    {"in", "out", No, May, May, No, "members with alias values of one job"},
    {"in.i", "out.i", May, May, May, No, "variable offsets: the chain asks about their bases"},
    {"in", "in.again", May, May, May, May, "two loads of one member may read two pointers"},
    {"in.4", "out", May, May, May, No, "a constant offset: the chain asks about the bases"},
    {"a.data", "b.data", No, May, May, No, "data of two type-mapped buffer members"},
    {"a.data.extracted", "b.data", No, May, May, No, "a member taken out of a loaded buffer"},
    {"a.data.extracted", "a.data", May, May, May, May, "the same member through two loads"},
    {"job", "in", No, May, May, No, "a flagged struct against what its member points to"},
    {"scale.addr", "in", May, May, May, No, "another member of the flagged struct"},
    {"plain.x", "plain.y", May, May, May, May, "members without alias values"},
    {"plain", "plain.x", May, May, May, May, "a struct without the flag"},
    {"owner.x", "other", No, May, May, No, "value 2 owns one level further"},
    {"owner.x", "owner", May, May, May, May, "the pair is not flagged"},
    {"in.deeper", "out", May, May, May, May, "floats read as a pointer: no type to follow"},
    {"sh.a", "sh.b", May, May, May, May, "a static member does not shift member numbers"},
    {"sh.a", "sh.c", No, May, May, No, "members numbered by offset"},
    {"g.in", "g.out", No, May, May, No, "members of a global job"},
    {"g.in", "job_global", No, May, May, No, "a flagged global against its member's memory"},
    {"in", "array", May, May, May, May, "two different arguments"},
    {"in.half", "out", May, May, May, May, "a pointer read from the middle of a member"},
    {"job.first", "first.in", No, May, May, No, "a job of the holder against its member's memory"},
    {"job.second", "first.in", May, May, May, May, "another load of the job may read another job"},
    // Stack objects.
    {"local", "array", May, No, May, No, "a stack object that never escapes, an argument"},
    {"local", "job_global", May, No, May, No, "a stack object that never escapes, a global"},
    {"escaped", "array", May, May, May, No, "a stack object that escapes (BasicAA knows anyway)"},
    {"returned", "array", May, May, May, No, "escapes through a read-only call's return"},
    {"from.slot", "array", May, May, May, May, "loaded from a local slot that holds the argument"},
    {"job_global", "array", May, May, May, May, "a global against an argument that may point to it"},
    {"local", "slot", May, May, May, No, "two stack objects"},
    // Fresh call results.
    {"fresh", "array", May, May, No, No, "a fresh call result, an argument"},
    {"fresh", "local", May, May, No, No, "a fresh call result, a stack object"},
    {"fresh", "fresh.other", May, May, May, No, "two fresh call results"},
    {"keeper", "array", May, May, No, No, "a fresh result stored through"},
    {"from.fresh", "array", May, May, May, May, "loaded from a fresh object that holds the argument"},
    {"declared.fresh", "array", May, May, May, No, "noalias on the declaration only"},
};

// GoogleTest builds a new fixture object for every test, so each one parses kModule again and
// starts with an empty analysis manager. Results that one test caches or spoils, as the test with
// a second module does, do not reach another.
class AliasAnalysesTest : public ::testing::Test {
protected:
  void SetUp() override {
    llvm::SMDiagnostic error;
    module = llvm::parseAssemblyString(kModule, error, context);
    ASSERT_TRUE(module) << error.getMessage().str();
    // verifyModule returns true for a broken module, hence ASSERT_FALSE. The metadata is written
    // by hand, and an error there should stop the test here and not appear later as a wrong alias
    // answer.
    ASSERT_FALSE(llvm::verifyModule(*module, &llvm::errs()));
    function = module->getFunction("subject");
    // The order of the next three steps matters. The fixture does not register the three providers
    // itself, so the later getResult calls for them rely on this call having put them into the
    // manager.
    chain = BuildAliasAnalysisChain(3, analyses);
    // A manager keeps the first registration of an analysis and ignores later ones. This one has
    // to come before registerFunctionAnalyses, which would otherwise install LLVM's default
    // alias-analysis pipeline. The chain is moved out here, so the member is not to be used
    // afterwards.
    analyses.registerPass([&] { return std::move(chain); });
    // Adds the ordinary function analyses that the chain's members ask for, such as the dominator
    // tree and the assumption cache that BasicAA uses.
    passBuilder.registerFunctionAnalyses(analyses);
  }

  // Finds arguments and instructions of subject first and globals of the module second, so a local
  // name would hide a global of the same name. In the table "job_global" is found by the second
  // lookup. An unknown name gives null.
  llvm::Value *Named(const char *name) {
    if (llvm::Value *value = function->getValueSymbolTable()->lookup(name))
      return value;
    return module->getNamedValue(name);
  }

  llvm::MemoryLocation Location(const char *name) {
    llvm::Value *value = Named(name);
    // The name is printed because a misspelt table entry shows up here first.
    EXPECT_NE(value, nullptr) << name;
    // Four bytes are one float, the element type of the arrays in the module. The size matters to
    // offset reasoning: an access at %in and one at %in.4 would touch bytes 0 to 3 and 4 to 7 and
    // not overlap.
    return llvm::MemoryLocation(value, llvm::LocationSize::precise(4));
  }

  // Members are destroyed in reverse order. The context has to outlive the module made in it, and
  // the manager, whose cached results refer to the module's functions, has to go before the
  // module; moving these declarations would break that.
  llvm::LLVMContext context;
  std::unique_ptr<llvm::Module> module;
  llvm::Function *function = nullptr;
  llvm::PassBuilder passBuilder;
  llvm::FunctionAnalysisManager analyses;
  llvm::AAManager chain;
};

// Puts a question to one analysis alone, past the chain's loop over its members. It is a template
// because the three result classes have no common base to call alias through.
template <typename Result>
Answer Ask(Result &result, const llvm::MemoryLocation &a, const llvm::MemoryLocation &b,
           llvm::AAResults &chain) {
  // The query info carries a reference to the whole chain, which an analysis may use for questions
  // of its own, and a cache of answers. A new one for each question keeps an earlier row from
  // supplying the answer to a later one.
  llvm::SimpleAAQueryInfo info(chain);
  // The null argument is the context instruction: the question is not tied to a point in the
  // function.
  return result.alias(a, b, info, nullptr) == llvm::AliasResult::NoAlias ? No : May;
}

} // namespace

TEST_F(AliasAnalysesTest, EveryPairHasTheAnswerOfEachAnalysisAndOfTheChain) {
  // Computing the chain's result also computes and caches the results of its members. The three
  // calls after it return those same cached objects, so the separate columns are the answers of
  // the very analyses that the chain asks.
  llvm::AAResults &aliasing = analyses.getResult<llvm::AAManager>(*function);
  MZAAAliasResult &mzaa = analyses.getResult<MZAAAliasAnalysisProvider>(*function);
  StackAliasResult &stack = analyses.getResult<StackAliasAnalysisProvider>(*function);
  ReturnNoAliasResult &returned = analyses.getResult<ReturnNoAliasAnalysisProvider>(*function);
  for (const Pair &pair : kPairs) {
    const llvm::MemoryLocation a = Location(pair.a), b = Location(pair.b);
    // Aliasing is symmetric, but an analysis may look at its two operands in different ways, for
    // example testing only the first for being a stack object. Asking both ways round catches an
    // answer that depends on the order.
    for (bool swapped : {false, true}) {
      const llvm::MemoryLocation &x = swapped ? b : a, &y = swapped ? a : b;
      // Identifies the row in a failure message, for example "in / out: members with alias values
      // of one job (swapped)".
      const std::string row = std::string(pair.a) + " / " + pair.b + ": " + pair.why +
                              (swapped ? " (swapped)" : "");
      EXPECT_STREQ(Text(Ask(mzaa, x, y, aliasing)), Text(pair.mzaa)) << "MZAA, " << row;
      EXPECT_STREQ(Text(Ask(stack, x, y, aliasing)), Text(pair.stack)) << "stack, " << row;
      EXPECT_STREQ(Text(Ask(returned, x, y, aliasing)), Text(pair.returned))
          << "returned pointer, " << row;
      // AAResults asks its members in their order and stops at the first answer other than
      // MayAlias, so one No from a member is enough if no earlier one has claimed an overlap.
      const Answer whole = aliasing.alias(x, y) == llvm::AliasResult::NoAlias ? No : May;
      EXPECT_STREQ(Text(whole), Text(pair.chain)) << "chain, " << row;
    }
  }
}

// Calls of "zelto.spmd" functions are as the callee's own memory effects say, for the MZAA
// analysis and therefore for the chain, which takes the strongest answer of its members.
TEST_F(AliasAnalysesTest, SpmdCallsTouchWhatTheirEffectsAllow) {
  llvm::AAResults &aliasing = analyses.getResult<llvm::AAManager>(*function);
  MZAAAliasResult &mzaa = analyses.getResult<MZAAAliasAnalysisProvider>(*function);
  // Finds the first call of a function by the callee's name, since these calls return void and
  // have no name to look up. getCalledFunction is null for an indirect call, so that is tested
  // before the name is read.
  auto call = [&](const char *callee) {
    for (llvm::Instruction &instruction : llvm::instructions(*function))
      if (auto *found = llvm::dyn_cast<llvm::CallInst>(&instruction))
        if (found->getCalledFunction() && found->getCalledFunction()->getName() == callee)
          return found;
    ADD_FAILURE() << callee;
    // The cast is needed for the return type: a lambda deduces one type from all its returns, and
    // a bare nullptr would not match the CallInst pointer above.
    return static_cast<llvm::CallInst *>(nullptr);
  };
  // This is the argument that subject passes to both lane and plain_writer, so their writes do
  // reach it.
  const llvm::MemoryLocation array = Location("array");
  llvm::SimpleAAQueryInfo info(aliasing);
  // lane is declared memory(argmem: write) and receives array: it may modify the location but does
  // not read it, which is Mod and not ModRef.
  EXPECT_EQ(mzaa.getModRefInfo(call("lane"), array, info), llvm::ModRefInfo::Mod);
  // The chain intersects the answers of its members. NoModRef would be wrong here, because lane
  // stores to array.
  EXPECT_EQ(aliasing.getModRefInfo(call("lane"), array), llvm::ModRefInfo::Mod);
  // memory(none) rules out an effect on any location, whatever the pointer is.
  EXPECT_EQ(mzaa.getModRefInfo(call("pure_lane"), array, info), llvm::ModRefInfo::NoModRef);
  // Other calls are left to the rest of the chain.
  EXPECT_EQ(mzaa.getModRefInfo(call("plain_writer"), array, info), llvm::ModRefInfo::ModRef);
  // Between two calls: the writer may write what the other one writes.
  EXPECT_EQ(mzaa.getModRefInfo(call("lane"), call("plain_writer"), info), llvm::ModRefInfo::Mod);
  // The first call has no "zelto.spmd" mark, yet the answer is known: pure_lane touches no memory,
  // so nothing plain_writer does can matter to it.
  EXPECT_EQ(mzaa.getModRefInfo(call("plain_writer"), call("pure_lane"), info),
            llvm::ModRefInfo::NoModRef);
  // Both calls store to array, so the chain must keep them dependent. Only that is required here;
  // which of the remaining values the chain gives is left open.
  EXPECT_NE(aliasing.getModRefInfo(call("lane"), call("plain_writer")),
            llvm::ModRefInfo::NoModRef);
}

// Tables built for another module answer nothing for this one: the analysis keeps one map
// per analysis manager, which a function of another module rebuilds.
TEST_F(AliasAnalysesTest, ResultsOfAModuleWhoseTablesWereRebuiltAnswerMayAlias) {
  // This reference is kept while the tables are rebuilt below. It stays valid because the manager
  // still caches the result for subject; what changes is the data behind it.
  MZAAAliasResult &mzaa = analyses.getResult<MZAAAliasAnalysisProvider>(*function);
  llvm::AAResults &aliasing = analyses.getResult<llvm::AAManager>(*function);
  // The starting point: without a No here, the May further down would prove nothing about the
  // rebuild.
  EXPECT_EQ(Ask(mzaa, Location("in"), Location("out"), aliasing), No);

  llvm::SMDiagnostic error;
  // The second module has neither debug info nor type metadata, so tables built from it know
  // nothing of the job structs.
  std::unique_ptr<llvm::Module> other =
      llvm::parseAssemblyString("define void @other() {\n  ret void\n}\n", error, context);
  ASSERT_TRUE(other);
  // Called for its effect only: asking for a function of the other module makes the analysis
  // rebuild its map.
  analyses.getResult<MZAAAliasAnalysisProvider>(*other->getFunction("other"));
  // The same result object and the same question as before, now with the cautious answer. Looking
  // up values of one module in the tables of another could otherwise give a false No, and with it
  // a miscompile.
  EXPECT_EQ(Ask(mzaa, Location("in"), Location("out"), aliasing), May);
  // The manager caches results by function address, and other is destroyed at the end of this
  // test, before the fixture's manager. Its entries have to be dropped while the function still
  // exists.
  analyses.clear(*other->getFunction("other"), "other");
}

// Registering again with the same function analysis manager adds nothing to the chain.
TEST(ZeltoAliasAnalyses, JoinTheChainOnce) {
  llvm::FunctionAnalysisManager analyses;
  llvm::AAManager chain;
  // The returned flag says whether the analyses were added. A chain keeps whatever is appended to
  // it, so a second round of appending would have every query ask the same analyses twice.
  EXPECT_TRUE(RegisterZeltoAliasAnalyses(analyses, chain));
  EXPECT_FALSE(RegisterZeltoAliasAnalyses(analyses, chain));
}

// A load in a loop reads one pointer per iteration: across iterations the same load is not
// the same node, so a node's memory and what its member points to may alias then.
TEST(MzaaAcrossIterations, ALoadInALoopIsNotOneObject) {
  // The parameter %list is a Node ** by its debug type, so %node is a Node * and %data, read at
  // byte 8, its second member. Node is flagged and both of its members have alias value 1, which
  // sets a node apart from the memory its members point to.
  constexpr const char kLoop[] = R"(
target datalayout = "e-m:e-p270:32:32-p271:32:32-p272:64:64-i64:64-i128:128-f80:128-n8:16:32:64-S128"
%Node = type { ptr, ptr }
define void @walk(ptr %list, i64 %n) !dbg !10 {
entry:
  br label %loop
loop:
  %i = phi i64 [ 0, %entry ], [ %next, %loop ]
  %node = load ptr, ptr %list
  %data.addr = getelementptr inbounds i8, ptr %node, i64 8
  %data = load ptr, ptr %data.addr
  %next = add i64 %i, 1
  %done = icmp eq i64 %next, %n
  br i1 %done, label %exit, label %loop
exit:
  ret void
}
!llvm.dbg.cu = !{!1}
!llvm.module.flags = !{!0}
!0 = !{i32 2, !"Debug Info Version", i32 3}
!1 = distinct !DICompileUnit(language: DW_LANG_C, file: !2, producer: "test", runtimeVersion: 0, emissionKind: FullDebug)
!2 = !DIFile(filename: "walk.cs", directory: "/src")
!3 = !DIBasicType(name: "float", size: 32, encoding: DW_ATE_float)
!4 = !DIDerivedType(tag: DW_TAG_pointer_type, baseType: !3, size: 64)
!5 = !DICompositeType(tag: DW_TAG_structure_type, name: "Node", file: !2, size: 128, elements: !{!6, !7})
!6 = !DIDerivedType(tag: DW_TAG_member, name: "next", scope: !5, file: !2, baseType: !8, size: 64, offset: 0)
!7 = !DIDerivedType(tag: DW_TAG_member, name: "data", scope: !5, file: !2, baseType: !4, size: 64, offset: 64)
!8 = !DIDerivedType(tag: DW_TAG_pointer_type, baseType: !5, size: 64)
!9 = !DIDerivedType(tag: DW_TAG_pointer_type, baseType: !8, size: 64)
!10 = distinct !DISubprogram(name: "walk", scope: !2, file: !2, type: !11, spFlags: DISPFlagDefinition, unit: !1)
!11 = !DISubroutineType(types: !{null, !9, !12})
!12 = !DIBasicType(name: "long", size: 64, encoding: DW_ATE_signed)
!mzaa.Node = !{!20, !21, !21}
!20 = !{i1 true}
!21 = !{i2 1}
!zelto.typemap = !{!22}
!22 = !{%Node zeroinitializer, !5}
)";
  llvm::LLVMContext context;
  llvm::SMDiagnostic error;
  std::unique_ptr<llvm::Module> module = llvm::parseAssemblyString(kLoop, error, context);
  ASSERT_TRUE(module) << error.getMessage().str();
  llvm::Function &walk = *module->getFunction("walk");
  llvm::FunctionAnalysisManager analyses;
  analyses.registerPass([] { return MZAAAliasAnalysisProvider(); });
  // An empty chain, registered before the PassBuilder's so that LLVM's default one is not used. No
  // other analysis can contribute, and the answers below are those of the MZAA analysis alone.
  analyses.registerPass([] { return llvm::AAManager(); });
  llvm::PassBuilder().registerFunctionAnalyses(analyses);
  MZAAAliasResult &mzaa = analyses.getResult<MZAAAliasAnalysisProvider>(walk);
  llvm::AAResults &aliasing = analyses.getResult<llvm::AAManager>(walk);
  auto location = [&](const char *name) {
    // Covers memory at any distance before or after the pointer, so NoAlias here is a statement
    // about whole objects and not about four bytes at their start.
    return llvm::MemoryLocation::getBeforeOrAfter(walk.getValueSymbolTable()->lookup(name));
  };
  // MayBeCrossIteration is false by default, which means that both values are taken from the same
  // pass through the loop.
  llvm::SimpleAAQueryInfo sameIteration(aliasing);
  EXPECT_EQ(mzaa.alias(location("node"), location("data"), sameIteration, nullptr),
            llvm::AliasResult::NoAlias);
  // A second query info, so that an answer cached under the other assumption cannot be reused. The
  // flag has to be set before the question is asked.
  llvm::SimpleAAQueryInfo acrossIterations(aliasing);
  acrossIterations.MayBeCrossIteration = true;
  EXPECT_EQ(mzaa.alias(location("node"), location("data"), acrossIterations, nullptr),
            llvm::AliasResult::MayAlias);
}
