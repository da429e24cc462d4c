// Strip Debug Info by the client's flags: everything, all but the line tables, or nothing.
#include "passes/strip_debug_info.h"

#include "module_pass_fixture.h"

#include <llvm/IR/DebugInfo.h>
#include <llvm/IR/DebugInfoMetadata.h>

using namespace zelto;
using namespace zelto_test;

namespace {

// Parses one small module holding a subprogram, line locations and a variable record, runs the
// pass on it with a given flags value, and reads back which of those three kinds of debug
// information are left. The text is parsed anew for each flags value, so no case sees what an
// earlier one stripped. The pass's return value is checked beside the result, and a module with
// nothing to strip must report no change.
constexpr const char kWithDebugInfo[] = R"(
define i32 @f(i32 %a) !dbg !10 {
  %r = add i32 %a, 1, !dbg !12
    #dbg_value(i32 %r, !11, !DIExpression(), !12)
  ret i32 %r, !dbg !12
}
!llvm.dbg.cu = !{!4}
!llvm.module.flags = !{!1}
!1 = !{i32 2, !"Debug Info Version", i32 3}
!4 = distinct !DICompileUnit(language: DW_LANG_C99, file: !5, producer: "test", isOptimized: false, runtimeVersion: 0, emissionKind: FullDebug)
!5 = !DIFile(filename: "a.src", directory: "/src")
!6 = !DISubroutineType(types: !{})
!7 = !DIBasicType(name: "int", size: 32, encoding: DW_ATE_signed)
!10 = distinct !DISubprogram(name: "f", scope: !5, file: !5, line: 1, type: !6, spFlags: DISPFlagDefinition, unit: !4)
!11 = !DILocalVariable(name: "r", scope: !10, file: !5, line: 2, type: !7)
!12 = !DILocation(line: 2, scope: !10)
)";

struct Kept {
  bool subprogram, lines, variables;
};

class StripDebugInfo : public ModulePassTest {
protected:
  Kept Strip(uint32_t flags, bool expectChange) {
    Parse(kWithDebugInfo);
    EXPECT_EQ(Run(StripDebugInfoPass(flags)), expectChange) << "flags " << flags;
    EXPECT_PASS_MODULE_VALID();
    llvm::Function &f = *Fn("f");
    // The add is the first instruction and carries the line location. The variable record stands
    // after it in the text, so LLVM attaches it to the following instruction, the ret, and it has
    // to be looked up there.
    llvm::Instruction &add = f.getEntryBlock().front();
    return {f.getSubprogram() != nullptr, bool(add.getDebugLoc()),
            !llvm::filterDbgVars(add.getNextNode()->getDbgRecordRange()).empty()};
  }
};

TEST_F(StripDebugInfo, FlagsChooseWhatStays) {
  // Flags 0 and 7 (1 | 2 | 4) strip everything. Flag 8 drops just the variable record, and 40 (32
  // + 8) gives the same result, so 8 prevails over 32. Flag 32 alone leaves all three kinds and
  // must report no change.
  const struct {
    uint32_t flags;
    bool changed;
    Kept kept;
  } cases[] = {
      {0, true, {false, false, false}},  {8, true, {true, true, false}},
      {40, true, {true, true, false}},   {32, false, {true, true, true}},
      {1 | 2 | 4, true, {false, false, false}},
  };
  for (const auto &c : cases) {
    Kept kept = Strip(c.flags, c.changed);
    EXPECT_EQ(kept.subprogram, c.kept.subprogram) << "flags " << c.flags;
    EXPECT_EQ(kept.lines, c.kept.lines) << "flags " << c.flags;
    EXPECT_EQ(kept.variables, c.kept.variables) << "flags " << c.flags;
  }
}

TEST_F(StripDebugInfo, ModuleWithoutDebugInfoIsUnchanged) {
  for (uint32_t flags : {0u, 8u}) {
    Parse("define void @f() {\n  ret void\n}\n");
    EXPECT_FALSE(Run(StripDebugInfoPass(flags))) << "flags " << flags;
  }
}

} // namespace
