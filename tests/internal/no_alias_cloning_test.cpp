// No-alias cloning on its own: which call patterns give which parameters noalias, where the
// attribute goes (the callee, a clone), and what is erased afterwards.
#include "alias_pass_fixture.h"
#include "passes/no_alias_cloning.h"

#include <llvm/IR/Instructions.h>

#include <string>
#include <vector>

using namespace zelto;
using namespace zelto_test;

namespace {

class NoAliasCloning : public AliasPassFixture {
protected:
  // Which parameters of the function carry noalias, as text: "01" for the second only.
  std::string NoAliasParameters(const llvm::Function *function) {
    std::string bits;
    for (const llvm::Argument &argument : function->args())
      bits += argument.hasNoAliasAttr() ? '1' : '0';
    return bits;
  }

  // The callee of every direct call in the function, in order.
  std::vector<llvm::Function *> Callees(const char *caller) {
    std::vector<llvm::Function *> callees;
    for (llvm::BasicBlock &block : *F(caller))
      for (llvm::Instruction &instruction : block)
        if (auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction))
          callees.push_back(call->getCalledFunction());
    return callees;
  }
};

// An internal callee whose body accesses memory through its two pointers only, which it does
// not capture (as function-attribute deduction finds before the pass runs in the pipeline).
constexpr const char kCallee[] = R"(
define internal void @add(ptr captures(none) %dst, ptr captures(none) %src) noinline {
  %v = load i32, ptr %src
  store i32 %v, ptr %dst
  ret void
}
)";

std::string WithCallee(const char *callers, const char *callee = kCallee) {
  return std::string(callee) + callers;
}

} // namespace

// Two stack arrays of a scalar element type, twice: one clone serves both calls, and the
// callee, left without uses, is erased.
TEST_F(NoAliasCloning, DistinctStackArraysShareOneClone) {
  Parse(WithCallee(R"(
define void @root() {
  %a = alloca [4 x i32]
  %b = alloca [4 x i32]
  %c = alloca [4 x i32]
  call void @add(ptr %a, ptr %b)
  call void @add(ptr %c, ptr %a)
  ret void
}
)").c_str());
  EXPECT_FALSE(Run(NoAliasCloningPass(false)).areAllPreserved());
  EXPECT_EQ(F("add"), nullptr);
  std::vector<llvm::Function *> callees = Callees("root");
  ASSERT_EQ(callees.size(), 2u);
  EXPECT_EQ(callees[0], callees[1]);
  EXPECT_EQ(NoAliasParameters(callees[0]), "11");
  EXPECT_TRUE(callees[0]->hasInternalLinkage());
}

// The actual arguments decide, parameter by parameter.
TEST_F(NoAliasCloning, EachParameterNeedsAnUnaliasedObject) {
  struct Case {
    const char *name;
    const char *body; // calls @add(%x, %y) after making them
    const char *expected;
  };
  const Case cases[] = {
      {"a stack array and a global: the global is no object of the caller",
       "%x = alloca [4 x i32]\n  call void @add(ptr %x, ptr @global)", "10"},
      {"one stack array passed twice",
       "%x = alloca [4 x i32]\n  call void @add(ptr %x, ptr %x)", "00"},
      {"an element address is not the object itself",
       "%x = alloca [4 x i32]\n  %y = alloca [4 x i32]\n"
       "  %x1 = getelementptr inbounds i32, ptr %x, i64 1\n  call void @add(ptr %x1, ptr %y)",
       "01"},
      {"a stack struct holding a pointer",
       "%x = alloca { i32, ptr }\n  %y = alloca [4 x i32]\n  call void @add(ptr %x, ptr %y)",
       "01"},
      {"a stack array of pointers",
       "%x = alloca [4 x ptr]\n  %y = alloca [4 x i32]\n  call void @add(ptr %x, ptr %y)",
       "01"},
      {"a stack array whose address was stored before the call",
       "%x = alloca [4 x i32]\n  %y = alloca [4 x i32]\n  store ptr %x, ptr @slot\n"
       "  call void @add(ptr %x, ptr %y)",
       "01"},
      {"fresh memory of a noalias call",
       "%x = call noalias ptr @malloc(i64 16)\n  %y = alloca [4 x i32]\n"
       "  call void @add(ptr %x, ptr %y)",
       "11"},
      {"the caller's noalias and byval parameters",
       "call void @add(ptr %unique, ptr %copy)", "11"},
      {"the caller's plain parameter, without a type",
       "%y = alloca [4 x i32]\n  call void @add(ptr %plain, ptr %y)", "01"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Parse(WithCallee((std::string(R"(
@global = global [4 x i32] zeroinitializer
@slot = global ptr null
declare ptr @malloc(i64)
define void @root(ptr noalias %unique, ptr byval([4 x i32]) %copy, ptr %plain) {
  )") + c.body + "\n  ret void\n}\n")
                         .c_str())
              .c_str());
    Run(NoAliasCloningPass(false));
    std::vector<llvm::Function *> callees = Callees("root");
    ASSERT_FALSE(callees.empty());
    EXPECT_EQ(NoAliasParameters(callees.back()), c.expected);
  }
}

// A caller parameter known only through the type map qualifies when the callee reaches
// memory through its arguments alone.
TEST_F(NoAliasCloning, TypeMappedParameterNeedsACalleeOfArgumentMemory) {
  const char *const callees[] = {
      // argument memory only
      "define internal void @add(ptr captures(none) %dst, ptr captures(none) %src) noinline memory(argmem: readwrite) {\n"
      "  %v = load i32, ptr %src\n  store i32 %v, ptr %dst\n  ret void\n}\n",
      // also reads a global
      "@other = global i32 0\n"
      "define internal void @add(ptr captures(none) %dst, ptr captures(none) %src) noinline {\n"
      "  %v = load i32, ptr @other\n  store i32 %v, ptr %dst\n  ret void\n}\n",
  };
  const char *const expected[] = {"11", "01"};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    Parse(WithCallee(R"(
define void @root(ptr %array) !dbg !10 {
  %y = alloca [4 x i32]
  call void @add(ptr %array, ptr %y), !dbg !14
  ret void
}
!llvm.dbg.cu = !{!1}
!llvm.module.flags = !{!0}
!0 = !{i32 2, !"Debug Info Version", i32 3}
!1 = distinct !DICompileUnit(language: DW_LANG_C, file: !2, producer: "test", runtimeVersion: 0, emissionKind: FullDebug)
!2 = !DIFile(filename: "a.cs", directory: "/src")
!10 = distinct !DISubprogram(name: "root", scope: !2, file: !2, line: 1, type: !11, spFlags: DISPFlagDefinition, unit: !1)
!11 = !DISubroutineType(types: !{null, !13})
!12 = !DIBasicType(name: "int", size: 32, encoding: DW_ATE_signed)
!13 = !DIDerivedType(tag: DW_TAG_pointer_type, baseType: !12, size: 64)
!14 = !DILocation(line: 2, scope: !10)
!zelto.typemap = !{!20}
!20 = !{i32 0, !12}
)",
                     callees[i])
              .c_str());
    Run(NoAliasCloningPass(false));
    EXPECT_EQ(NoAliasParameters(Callees("root")[0]), expected[i]);
  }
}

// Linkage decides where the attribute goes and what may be touched at all.
TEST_F(NoAliasCloning, OnlyLocalCalleesChangeInPlace) {
  struct Case {
    const char *linkage;
    bool inPlace;     // the callee itself gets the attribute
    bool cloned;      // a clone serves the call
    bool calleeStays; // the callee is still in the module afterwards
  };
  const Case cases[] = {
      {"internal", true, false, true},
      {"linkonce_odr", false, true, false},
      {"weak_odr", false, true, true},
      {"weak", false, false, true}, // another definition may be the one that runs
      {"", false, false, true},     // external: never changed
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.linkage);
    Parse((std::string("define ") + c.linkage + R"( void @add(ptr captures(none) %dst, ptr captures(none) %src) noinline {
  %v = load i32, ptr %src
  store i32 %v, ptr %dst
  ret void
}
define void @root() {
  %a = alloca [4 x i32]
  %b = alloca [4 x i32]
  call void @add(ptr %a, ptr %b)
  ret void
}
)")
              .c_str());
    Run(NoAliasCloningPass(false));
    llvm::Function *callee = Callees("root")[0];
    llvm::Function *original = F("add");
    EXPECT_EQ(original != nullptr, c.calleeStays);
    if (original)
      EXPECT_EQ(NoAliasParameters(original), c.inPlace ? "11" : "00");
    EXPECT_EQ(callee != original, c.cloned);
    if (c.cloned) {
      EXPECT_EQ(NoAliasParameters(callee), "11");
      EXPECT_TRUE(callee->hasInternalLinkage());
      EXPECT_FALSE(callee->hasComdat());
    }
  }
}

// Optimising for size, a callee is cloned only when every call agrees on the pattern.
TEST_F(NoAliasCloning, OptimizingForSizeClonesOnlyAgreeingCalls) {
  const char *const agreeing = R"(
define void @root() {
  %a = alloca [4 x i32]
  %b = alloca [4 x i32]
  call void @add(ptr %a, ptr %b)
  call void @add(ptr %b, ptr %a)
  ret void
}
)";
  Parse(WithCallee(agreeing).c_str());
  Run(NoAliasCloningPass(true));
  EXPECT_EQ(F("add"), nullptr);
  EXPECT_EQ(NoAliasParameters(Callees("root")[0]), "11");

  const char *const disagreeing = R"(
define void @root(ptr %p) {
  %a = alloca [4 x i32]
  %b = alloca [4 x i32]
  call void @add(ptr %a, ptr %b)
  call void @add(ptr %p, ptr %p)
  ret void
}
)";
  Parse(WithCallee(disagreeing).c_str());
  EXPECT_TRUE(Run(NoAliasCloningPass(true)).areAllPreserved());
  for (llvm::Function *callee : Callees("root"))
    EXPECT_EQ(callee, F("add"));
  EXPECT_EQ(NoAliasParameters(F("add")), "00");
}

// The callee's own noalias stays; calls of declarations and external functions are left
// alone; with nothing to do the module is reported unchanged.
TEST_F(NoAliasCloning, ExistingAttributesAndOtherCallsAreLeftAlone) {
  Parse(R"(
declare void @external_declaration(ptr, ptr)
define void @external(ptr %p, ptr %q) {
  ret void
}
define internal void @keeps(ptr noalias captures(none) %p, ptr captures(none) %q) noinline {
  store i32 0, ptr %p
  ret void
}
define void @root(ptr %p) {
  %a = alloca [4 x i32]
  %b = alloca [4 x i32]
  call void @external_declaration(ptr %a, ptr %b)
  call void @external(ptr %a, ptr %b)
  call void @keeps(ptr %p, ptr %p)
  ret void
}
)");
  EXPECT_TRUE(Run(NoAliasCloningPass(false)).areAllPreserved());
  EXPECT_EQ(NoAliasParameters(F("keeps")), "10");
  EXPECT_EQ(NoAliasParameters(F("external")), "00");
}

// What lost its last use goes when its linkage lets it; self-recursion is no use.
TEST_F(NoAliasCloning, ErasesOnlyDiscardableFunctionsWithoutUses) {
  Parse(R"(
define internal void @unused() {
  ret void
}
define internal void @recursive(i32 %n) {
  call void @recursive(i32 %n)
  ret void
}
define weak void @weak_unused() {
  ret void
}
define linkonce_odr void @odr_unused() {
  ret void
}
define void @exported_unused() {
  ret void
}
)");
  EXPECT_FALSE(Run(NoAliasCloningPass(false)).areAllPreserved());
  EXPECT_EQ(F("unused"), nullptr);
  EXPECT_EQ(F("recursive"), nullptr);
  EXPECT_EQ(F("odr_unused"), nullptr);
  EXPECT_NE(F("weak_unused"), nullptr);
  EXPECT_NE(F("exported_unused"), nullptr);
}

// A clone of a callee with debug information gets a subprogram of its own (the verifier
// rejects one subprogram attached to two functions).
TEST_F(NoAliasCloning, ClonesCarryTheirOwnSubprogram) {
  Parse(R"(
define internal void @add(ptr captures(none) %dst, ptr captures(none) %src) noinline !dbg !10 {
  %v = load i32, ptr %src, !dbg !14
  store i32 %v, ptr %dst, !dbg !14
  ret void, !dbg !14
}
define void @root(ptr %p) {
  %a = alloca [4 x i32]
  %b = alloca [4 x i32]
  call void @add(ptr %a, ptr %b)
  call void @add(ptr %p, ptr %p)
  ret void
}
!llvm.dbg.cu = !{!1}
!llvm.module.flags = !{!0}
!0 = !{i32 2, !"Debug Info Version", i32 3}
!1 = distinct !DICompileUnit(language: DW_LANG_C, file: !2, producer: "test", runtimeVersion: 0, emissionKind: FullDebug)
!2 = !DIFile(filename: "a.cs", directory: "/src")
!10 = distinct !DISubprogram(name: "add", scope: !2, file: !2, line: 1, type: !11, spFlags: DISPFlagDefinition, unit: !1)
!11 = !DISubroutineType(types: !{null})
!14 = !DILocation(line: 2, scope: !10)
)");
  Run(NoAliasCloningPass(false));
  std::vector<llvm::Function *> callees = Callees("root");
  ASSERT_EQ(callees.size(), 2u);
  EXPECT_NE(callees[0], callees[1]);
  ASSERT_NE(callees[0]->getSubprogram(), nullptr);
  EXPECT_NE(callees[0]->getSubprogram(), callees[1]->getSubprogram());
}
