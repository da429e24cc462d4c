// Make Exports Debug Friendly and Save Context State for safe abort on IR: which exports
// get a wrapper, the wrapper's name, body and attributes, and what the function behind it
// becomes.
#include "passes/make_exports_debug_friendly.h"
#include "passes/save_context_state_for_safe_abort.h"

#include "codegen/target_machine.h"
#include "context/runtime_support.h"
#include "intrinsics/cpu_target.h"
#include "module_pass_fixture.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/InlineAsm.h>

using namespace zelto;
using namespace zelto_test;

namespace {

// Exports of a Windows x64 avx2 module, most with debug information.
constexpr const char kExports[] = R"(
target triple = "x86_64-pc-windows-msvc"

define dllexport i32 @Run(i32 %a, ptr %b) !dbg !10 !zelto.index.meta !20 {
  %v = load i32, ptr %b, !dbg !13
  %r = add i32 %a, %v, !dbg !13
  ret i32 %r, !dbg !13
}
define dllexport void @Same() alwaysinline !dbg !11 {
  ret void, !dbg !14
}
define dllexport i32 @Variadic(i32 %n, ...) !dbg !12 {
  ret i32 %n, !dbg !15
}
define dllexport i32 @NoDebug(i32 %a) {
  ret i32 %a
}
define i32 @NotExported(i32 %a) !dbg !16 {
  ret i32 %a, !dbg !17
}
declare dllexport i32 @Declared(i32)
@table = global [1 x ptr] [ptr @Run]
define i32 @caller(i32 %a) {
  %r = call i32 @Run(i32 %a, ptr null)
  ret i32 %r
}

!llvm.dbg.cu = !{!4}
!llvm.module.flags = !{!0, !1, !2}
!0 = !{i32 4, !"morva.zelto.target.meta", i32 6}
!1 = !{i32 2, !"Debug Info Version", i32 3}
!2 = !{i32 2, !"CodeView", i32 1}
!3 = !{}
!4 = distinct !DICompileUnit(language: DW_LANG_C99, file: !5, producer: "test", isOptimized: false, runtimeVersion: 0, emissionKind: FullDebug)
!5 = !DIFile(filename: "a.src", directory: "/src")
!6 = !DISubroutineType(types: !{})
!10 = distinct !DISubprogram(name: "run_source", scope: !5, file: !5, line: 1, type: !6, spFlags: DISPFlagDefinition, unit: !4)
!11 = distinct !DISubprogram(name: "Same", scope: !5, file: !5, line: 5, type: !6, spFlags: DISPFlagDefinition, unit: !4)
!12 = distinct !DISubprogram(name: "variadic_source", scope: !5, file: !5, line: 7, type: !6, spFlags: DISPFlagDefinition, unit: !4)
!13 = !DILocation(line: 2, scope: !10)
!14 = !DILocation(line: 6, scope: !11)
!15 = !DILocation(line: 8, scope: !12)
!16 = distinct !DISubprogram(name: "not_exported", scope: !5, file: !5, line: 9, type: !6, spFlags: DISPFlagDefinition, unit: !4)
!17 = !DILocation(line: 10, scope: !16)
!20 = !{i64 7}
)";

// Each test parses the module anew and runs a pass on it. ExpectWrapper then checks the function
// that holds the exported name, ExpectInternalBehind the original body it forwards to, and
// ExpectUntouched the functions a pass must skip. Both passes are held to the same three checks.
class ExportWrappers : public ModulePassTest {
protected:
  void SetUp() override { Parse(kExports); }

  // The exported wrapper: dllexport, no subprogram, one block forwarding to the target.
  llvm::CallInst *ExpectWrapper(const char *name, llvm::Function *target) {
    // The helper returns a value, so it cannot use ASSERT, which needs a void function. Failures
    // are recorded with EXPECT and the null cases return by hand. The target must not be null: an
    // inline assembly call has no called function and would then count as the forwarding call.
    llvm::Function *wrapper = Fn(name);
    EXPECT_NE(wrapper, nullptr) << name;
    if (!wrapper)
      return nullptr;
    EXPECT_EQ(wrapper->getLinkage(), llvm::GlobalValue::ExternalLinkage);
    EXPECT_EQ(wrapper->getDLLStorageClass(), llvm::GlobalValue::DLLExportStorageClass);
    EXPECT_EQ(wrapper->getSubprogram(), nullptr);
    EXPECT_FALSE(wrapper->isDeclaration());
    llvm::CallInst *forward = nullptr;
    for (llvm::Instruction &instruction : wrapper->getEntryBlock())
      if (auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction))
        if (call->getCalledFunction() == target)
          forward = call;
    EXPECT_NE(forward, nullptr) << name;
    if (!forward)
      return nullptr;
    for (unsigned index = 0; index < wrapper->arg_size(); ++index)
      EXPECT_EQ(forward->getArgOperand(index), wrapper->getArg(index));
    // Same is declared alwaysinline. If the forwarding call kept that attribute, the body could be
    // inlined into the wrapper, which has no subprogram of its own.
    EXPECT_FALSE(forward->hasFnAttr(llvm::Attribute::AlwaysInline));
    auto *ret = llvm::cast<llvm::ReturnInst>(wrapper->getEntryBlock().getTerminator());
    // The wrapper returns the call's own result with no step between. For a void function the
    // return instruction has no value, which reads as null.
    EXPECT_EQ(ret->getReturnValue(), forward->getType()->isVoidTy() ? nullptr : forward);
    return forward;
  }
  // A failed ASSERT leaves just this helper, and the calling test goes on.
  void ExpectInternalBehind(llvm::Function *function) {
    ASSERT_NE(function, nullptr);
    EXPECT_EQ(function->getLinkage(), llvm::GlobalValue::InternalLinkage);
    // The export marking has to go together with the external linkage, as LLVM does not accept a
    // DLL storage class on a local symbol. Local symbols must be dso_local as well.
    EXPECT_EQ(function->getDLLStorageClass(), llvm::GlobalValue::DefaultStorageClass);
    EXPECT_TRUE(function->isDSOLocal());
    // NoInline keeps the body a function of its own behind the wrapper. AlwaysInline has to be
    // removed at the same time, because the verifier rejects a function that carries both.
    EXPECT_TRUE(function->hasFnAttribute(llvm::Attribute::NoInline));
    EXPECT_FALSE(function->hasFnAttribute(llvm::Attribute::AlwaysInline));
    EXPECT_NE(function->getSubprogram(), nullptr);
  }
  // Each of these misses one condition for a wrapper: Variadic has arguments that cannot be listed
  // in a forwarding call, NoDebug has no subprogram, NotExported is not dllexport and Declared has
  // no body.
  void ExpectUntouched() {
    EXPECT_EQ(Fn("Variadic")->getLinkage(), llvm::GlobalValue::ExternalLinkage);
    EXPECT_NE(Fn("Variadic")->getSubprogram(), nullptr);
    EXPECT_FALSE(Fn("Variadic")->hasFnAttribute(llvm::Attribute::NoInline));
    EXPECT_EQ(Fn("NoDebug")->getLinkage(), llvm::GlobalValue::ExternalLinkage);
    EXPECT_EQ(Fn("NotExported")->getLinkage(), llvm::GlobalValue::ExternalLinkage);
    EXPECT_TRUE(Fn("Declared")->isDeclaration());
  }
  // Sets the two fields these tests vary and leaves the rest of the record at its defaults.
  TargetMachineRecord Record(int32_t platform, int32_t cpu) {
    TargetMachineRecord record;
    record.platform = platform;
    record.cpu = cpu;
    return record;
  }
};

TEST_F(ExportWrappers, ExportsTakeTheirSubprogramNames) {
  ASSERT_TRUE(Run(MakeExportsDebugFriendlyPass(Record(0, kCpuAvx2))));
  EXPECT_PASS_MODULE_VALID();
  // The function takes the name of its subprogram, run_source, which frees the name Run for the
  // wrapper.
  llvm::Function *source = Fn("run_source");
  ExpectInternalBehind(source);
  ExpectWrapper("Run", source);
  // The wrapper keeps the index.
  EXPECT_EQ(Fn("Run")->getMetadata("zelto.index.meta"), source->getMetadata("zelto.index.meta"));
  // Calls inside the module keep going to the function itself.
  EXPECT_EQ(CallsOf("caller", "run_source").size(), 1u);

  // The subprogram's name is the exported name: the export keeps it, the function behind
  // it is the one LLVM renames.
  llvm::Function *same = Fn("Same");
  ASSERT_NE(same, nullptr);
  // The wrapper stays external under the unchanged name even though the subprogram asks for that
  // very name.
  EXPECT_EQ(same->getLinkage(), llvm::GlobalValue::ExternalLinkage);
  llvm::Function *behind = Fn("Same.1");
  ExpectInternalBehind(behind);
  ExpectWrapper("Same", behind);
  ExpectUntouched();
}

TEST_F(ExportWrappers, WebAssemblyModulesAreLeftAlone) {
  // The parsed text has a Windows triple in this test too, so it is the record passed in that
  // makes the pass decline. Comparing the printed module also catches a change made by a pass that
  // reports none.
  const std::string before = Text();
  EXPECT_FALSE(Run(MakeExportsDebugFriendlyPass(Record(7, kCpuWasm32))));
  EXPECT_FALSE(Run(MakeExportsDebugFriendlyPass(Record(7, kCpuWasm64))));
  EXPECT_EQ(Text(), before);
}

TEST_F(ExportWrappers, SafeEntriesSaveTheContextAroundTheCall) {
  // The named metadata is created without operands; its presence alone switches the pass on.
  module->getOrInsertNamedMetadata("morva.zelto.enable.context.save.for.zelto.abort");
  ASSERT_TRUE(Run(SaveContextStateForSafeAbortPass(Record(0, kCpuAvx2))));
  EXPECT_PASS_MODULE_VALID();
  // Here the new name is built from the export, the CPU and a suffix, so the subprogram name
  // run_source plays no part.
  llvm::Function *safe = Fn("Run_avx2_safe");
  ExpectInternalBehind(safe);
  llvm::CallInst *forward = ExpectWrapper("Run", safe);
  ASSERT_NE(forward, nullptr);
  llvm::Function *wrapper = Fn("Run");
  EXPECT_EQ(wrapper->getMetadata("zelto.index.meta"), safe->getMetadata("zelto.index.meta"));

  // The save area at the top of the entry block; the registers saved before the call and
  // the record popped after it.
  auto *record = llvm::dyn_cast<llvm::AllocaInst>(&wrapper->getEntryBlock().front());
  // The allocation must be the very first instruction, ahead of the register save and the call
  // that follow it.
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->getName(), kContextRecordName);
  EXPECT_EQ(record->getAlign().value(), kContextRecordAlignment);
  int saves = 0;
  bool saveBeforeCall = false, storeAfterCall = false;
  // Walks the entry block to its end. comesBefore is defined only within one block, which holds
  // here because ExpectWrapper found the forwarding call in this same block.
  for (llvm::Instruction *instruction = &wrapper->getEntryBlock().front(); instruction;
       instruction = instruction->getNextNode()) {
    if (auto *call = llvm::dyn_cast<llvm::CallInst>(instruction))
      if (llvm::isa<llvm::InlineAsm>(call->getCalledOperand())) {
        ++saves;
        // Overwritten by each inline assembly call, so the flag is meaningful together with the
        // check that there is exactly one.
        saveBeforeCall = call->comesBefore(forward);
      }
    // Stores ahead of the call are not counted. At least one has to follow it, since that is how
    // the record is taken off again.
    if (llvm::isa<llvm::StoreInst>(instruction) && forward->comesBefore(instruction))
      storeAfterCall = true;
  }
  EXPECT_EQ(saves, 1);
  EXPECT_TRUE(saveBeforeCall);
  EXPECT_TRUE(storeAfterCall);

  // Calls through the address save the context too; direct calls in the module do not.
  auto *table = llvm::cast<llvm::ConstantArray>(module->getGlobalVariable("table")->getInitializer());
  EXPECT_EQ(table->getOperand(0), wrapper);
  EXPECT_EQ(CallsOf("caller", "Run_avx2_safe").size(), 1u);

  // With the suffix there is no clash between the export name and the subprogram name, so no
  // numbered name such as Same.1 arises.
  ExpectInternalBehind(Fn("Same_avx2_safe"));
  ExpectWrapper("Same", Fn("Same_avx2_safe"));
  ExpectUntouched();
}

TEST_F(ExportWrappers, SafeEntriesOnlyForEnabledWindowsX64Modules) {
  // Two snapshots are needed, because switching the pass on changes the module text by itself. The
  // refused runs below are compared with the second one.
  const std::string before = Text();
  // Not enabled.
  EXPECT_FALSE(Run(SaveContextStateForSafeAbortPass(Record(0, kCpuAvx2))));
  module->getOrInsertNamedMetadata("morva.zelto.enable.context.save.for.zelto.abort");
  const std::string enabled = Text();
  // 32-bit x86, another platform.
  EXPECT_FALSE(Run(SaveContextStateForSafeAbortPass(Record(0, kCpuX86Sse4))));
  // Same CPU as in the enabled test, so the platform code alone is the reason for declining.
  EXPECT_FALSE(Run(SaveContextStateForSafeAbortPass(Record(2, kCpuAvx2))));
  EXPECT_FALSE(Run(SaveContextStateForSafeAbortPass(Record(8, kCpuAvx2))));
  EXPECT_EQ(Text(), enabled);
  // Shows that the printed text includes the switch, so the later runs were refused with it
  // present.
  EXPECT_NE(before, enabled);
}

} // namespace
