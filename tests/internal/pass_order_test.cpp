// The pipeline of every level, read back through LLVM's pass-name printing and compared with
// the expected order, options included.
#include "codegen/pass_order.h"
#include "codegen/target_machine.h"

#include <gtest/gtest.h>
#include <llvm/IR/PassInstrumentation.h>
#include <llvm/Passes/PassBuilder.h>
#include <llvm/Support/raw_ostream.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace zelto;

namespace {

// Level masks: bit n set means the entry is present at level n.
constexpr unsigned kAll = 0xF, kL1 = 0xE, kL2 = 0xC, kOnlyL2 = 0x4, kL3 = 0x8;

// The early form keeps loops in canonical shape and leaves switches and common instructions alone.
// The late form below forwards switch conditions, builds lookup tables, stops protecting loops,
// and hoists and sinks common instructions.
constexpr const char kSimplifyCfg[] =
    "simplifycfg<bonus-inst-threshold=1;no-forward-switch-cond;no-switch-range-to-icmp;"
    "no-switch-to-arithmetic;no-switch-to-lookup;keep-loops;no-hoist-common-insts;"
    "no-hoist-loads-stores-with-cond-faulting;no-sink-common-insts;speculate-blocks;"
    "simplify-cond-branch;no-speculate-unpredictables>";
constexpr const char kLateSimplifyCfg[] =
    "simplifycfg<bonus-inst-threshold=1;forward-switch-cond;no-switch-range-to-icmp;"
    "no-switch-to-arithmetic;switch-to-lookup;no-keep-loops;hoist-common-insts;"
    "no-hoist-loads-stores-with-cond-faulting;sink-common-insts;speculate-blocks;"
    "simplify-cond-branch;no-speculate-unpredictables>";
constexpr const char kInstCombine[] = "instcombine<max-iterations=1;no-verify-fixpoint>";
constexpr const char kSroa[] = "sroa<preserve-cfg>";
constexpr const char kLicm[] = "licm<allowspeculation>";
constexpr const char kRotate[] = "loop-rotate<header-duplication;no-prepare-for-lto>";
constexpr const char kUnswitch[] = "simple-loop-unswitch<nontrivial;trivial>";
// The trailing semicolon is part of how LLVM prints these options, and entries are compared as
// whole strings, so it has to stay.
constexpr const char kGvn[] = "gvn<memdep;>";
constexpr const char kLoopVectorize[] =
    "loop-vectorize<no-interleave-forced-only;no-vectorize-forced-only;>";

// One printed part and the levels it appears at. The mask 0xC has bits 2 and 3 set, so such an
// entry is present at levels 2 and 3. An adaptor's opening and closing entries need the same mask,
// or the brackets of some level would not match.
struct Entry {
  unsigned levels;
  const char *text;
};

// Adaptors open with "name(" and close with ")". The system's passes that are not built yet
// are the comment lines.
const Entry kExpectedOrder[] = {
    {kAll, "Group IndexMeta To External Functions Pass"},
    {kAll, "function("},
    {kAll, "Zelto Early Mem Opts"},
    {kL1, kSimplifyCfg},
    {kL1, kSroa},
    {kL1, "early-cse<>"},
    {kL1, "Zelto Deterministic Constant Folding"},
    {kAll, "Zelto Loop Intrinsic Replacement"},
    {kAll, ")"},
    {kL3, "ipsccp"},
    {kL3, "globalopt"},
    {kAll, "cgscc("},
    {kAll, "function("},
    {kL1, kInstCombine},
    {kL1, "Zelto Deterministic Constant Folding"},
    {kL3, "Zelto Peephole"},
    {kL3, kSimplifyCfg},
    {kL2, "Zelto Pre Inlining Assume Propagation"},
    {kAll, ")"},
    {kL2, "InlinerPass"},
    {kL2, "function-attrs"},
    {kAll, "function("},
    {kL2, kSroa},
    {kOnlyL2, "early-cse<>"},
    {kL3, "early-cse<memssa>"},
    {kL2, "jump-threading"},
    {kL2, "correlated-propagation"},
    {kL2, "Zelto Deterministic Constant Folding"},
    {kL3, kSimplifyCfg},
    {kL3, "aggressive-instcombine"},
    {kL3, kInstCombine},
    {kL3, "Zelto Peephole"},
    {kL2, "tailcallelim"},
    {kL2, kSimplifyCfg},
    {kL2, "reassociate"},
    {kL2, "loop-mssa("},
    {kL2, kRotate},
    {kL2, kLicm},
    {kL2, kUnswitch},
    {kL2, "loop-simplifycfg"},
    {kL2, "indvars"},
    {kL2, "loop-idiom"},
    {kL2, "loop-deletion"},
    {kL2, ")"},
    {kL2, "mldst-motion<no-split-footer-bb>"},
    {kL2, kGvn},
    {kL2, "memcpyopt"},
    {kL2, "sccp"},
    {kL3, "bdce"},
    {kL2, kInstCombine},
    {kL2, "Zelto Deterministic Constant Folding"},
    {kL2, "Zelto Peephole"},
    {kL3, "jump-threading"},
    {kL3, "correlated-propagation"},
    {kL2, "dse"},
    {kL3, "loop-mssa("},
    {kL3, kLicm},
    {kL3, ")"},
    {kL2, "adce"},
    {kL2, kSimplifyCfg},
    {kL2, kInstCombine},
    {kL2, "Zelto Deterministic Constant Folding"},
    {kL2, "Zelto Dead Loop Removal"},
    {kL2, kSroa},
    {kL2, "memcpyopt"},
    {kAll, ")"},
    {kAll, ")"},
    {kAll, "Zelto Post Inlining Function Elimination"},
    {kL2, "globalopt"},
    {kL2, "Zelto Fold Constant Variables"},
    {kL2, "Zelto SPMD Vectorize"},
    {kL2, "Zelto Conditional Abort Transform"},
    {kL2, "Zelto No Alias Cloning"},
    {kAll, "function("},
    {kAll, "inject-tli-mappings"},
    {kAll, "lower-constant-intrinsics"},
    {kAll, "Zelto MZAA Intrinsic Replacement"},
    {kAll, "loop-mssa("},
    {kL2, kLicm},
    {kL2, kRotate},
    {kAll, ")"},
    {kL2, "loop-distribute"},
    {kL2, "Zelto No Vectorize Alloca Loops"},
    {kL2, kLoopVectorize},
    {kL2, "loop-load-elim"},
    {kL2, kInstCombine},
    {kL2, kLateSimplifyCfg},
    {kL2, "slp-vectorizer"},
    {kL2, "vector-combine"},
    {kL3, kInstCombine},
    {kOnlyL2, "loop-unroll<O2>"},
    {kL3, "loop-unroll<O3>"},
    {kL2, kSroa},
    {kL2, kGvn},
    {kL2, kInstCombine},
    {kL3, "loop-mssa("},
    {kL3, kLicm},
    {kL3, ")"},
    {kL3, "instsimplify"},
    {kL3, kSimplifyCfg},
    {kL2, "transform-warning"},
    {kL2, "Zelto Loop Intrinsic Validation"},
    {kAll, ")"},
    {kL2, "Zelto Conditional Abort Insertion"},
    {kAll, "Zelto Sleef Injection"},
    {kAll, "Zelto Intrinsic Implementations"},
    {kL1, "function("},
    {kL1, "Zelto Deterministic Constant Folding"},
    {kL1, ")"},
    {kL2, "constmerge"},
    {kAll, "Zelto Rename ODR tagged CPU METADATA Pass"},
    {kAll, "Zelto Save Context State For Safe Zelto Abort"},
    {kAll, "Zelto Strip Debug Info Pass"},
    {kAll, "Zelto Make Exports Debug Friendly"},
};

// For level 2 the tested bit is 4: an entry with mask 0xC is kept and one with 0x8 is dropped. The
// level must be 0 to 3, as a higher one matches no mask and 32 or more is not a valid shift.
std::vector<std::string> Expected(uint32_t level) {
  std::vector<std::string> order;
  for (const Entry &entry : kExpectedOrder)
    if (entry.levels & (1u << level))
      order.push_back(entry.text);
  return order;
}

// Splits printed pipeline text into passes, adaptor openings and closings.
std::vector<std::string> Split(const std::string &text) {
  std::vector<std::string> parts;
  std::string current;
  // Commas and brackets split the text only outside angle brackets, so the options of a pass stay
  // attached to its name. For example "function<eager-inv>(sroa<preserve-cfg>,adce)" becomes
  // "function<eager-inv>(", "sroa<preserve-cfg>", "adce" and ")".
  int optionDepth = 0;
  auto flush = [&] {
    // Nothing is pending after a closing bracket, so the comma in ")," must not add an empty part.
    if (!current.empty())
      parts.push_back(current);
    current.clear();
  };
  for (char c : text) {
    if (c == '<')
      ++optionDepth;
    else if (c == '>')
      --optionDepth;
    if (optionDepth == 0 && c == '(') {
      current += c;
      flush();
    } else if (optionDepth == 0 && c == ')') {
      // The last pass inside an adaptor has no comma after it and is flushed here. An empty
      // adaptor gives just its opening and ")".
      flush();
      parts.push_back(")");
    } else if (optionDepth == 0 && c == ',') {
      flush();
    } else {
      current += c;
    }
  }
  // A final pass outside any adaptor is ended by the end of the text alone.
  flush();
  return parts;
}

// Works on its own copy and matches whole entries. Every equal entry is replaced, and an order
// without one comes back unchanged, which lets callers apply it to levels that lack the pass.
std::vector<std::string> Replaced(std::vector<std::string> order, const std::string &from,
                                  const std::string &to) {
  for (std::string &entry : order)
    if (entry == from)
      entry = to;
  return order;
}

// The pipeline as LLVM prints it.
std::vector<std::string> Printed(const PipelineSettings &settings) {
  // Declared before the pass builder, which keeps a pointer to it and fills in the name mapping.
  llvm::PassInstrumentationCallbacks instrumentation;
  // Registers the class-to-name mapping of LLVM's passes.
  llvm::PassBuilder passBuilder(nullptr, llvm::PipelineTuningOptions(), std::nullopt,
                                &instrumentation);
  llvm::ModulePassManager pipeline;
  BuildPassPipeline(pipeline, settings);
  std::string text;
  llvm::raw_string_ostream out(text);
  pipeline.printPipeline(out, [&](llvm::StringRef className) {
    llvm::StringRef name = instrumentation.getPassNameForClassName(className);
    // A class without a registered mapping keeps the name it printed, as with "Zelto Peephole".
    return name.empty() ? className : name;
  });
  return Split(text);
}

constexpr const char kEagerFunctionStage[] = "function<eager-inv>(";

// The printed pipeline with its function stages written "function(": whether they drop
// analyses eagerly is checked on its own.
std::vector<std::string> Built(const PipelineSettings &settings) {
  return Replaced(Printed(settings), kEagerFunctionStage, "function(");
}

PipelineSettings Settings(uint32_t level, bool optimizeForSize = false, int32_t floatMode = 0) {
  // The returned settings hold the record's address, so the record has to outlive the call.
  static const TargetMachineRecord record;
  return PipelineSettings{level, optimizeForSize, 0, floatMode, &record};
}


} // namespace

TEST(PassOrder, EachLevelBuildsItsPipeline) {
  for (uint32_t level = 0; level <= 3; ++level)
    EXPECT_EQ(Built(Settings(level)), Expected(level)) << "level " << level;
}

TEST(PassOrder, LevelZeroRunsNoTransformationButTheVectorisationStageBasics) {
  // Written out by hand instead of taken from the table, so a wrong level mask there shows up. The
  // function and cgscc adaptors are present even when they hold no pass.
  const std::vector<std::string> levelZero = {
      "Group IndexMeta To External Functions Pass",
      "function(", "Zelto Early Mem Opts", "Zelto Loop Intrinsic Replacement", ")",
      "cgscc(", "function(", ")", "function(", ")", ")",
      "Zelto Post Inlining Function Elimination",
      "function(", "inject-tli-mappings", "lower-constant-intrinsics",
      "Zelto MZAA Intrinsic Replacement", "loop-mssa(", ")", ")",
      "Zelto Sleef Injection", "Zelto Intrinsic Implementations",
      "Zelto Rename ODR tagged CPU METADATA Pass", "Zelto Save Context State For Safe Zelto Abort",
      "Zelto Strip Debug Info Pass", "Zelto Make Exports Debug Friendly",
  };
  EXPECT_EQ(Built(Settings(0)), levelZero);
}

TEST(PassOrder, FunctionStagesDropEachFunctionsAnalysesWhenDone) {
  for (uint32_t level = 0; level <= 3; ++level) {
    const std::vector<std::string> printed = Printed(Settings(level));
    const std::vector<std::string> expected = Expected(level);
    // The count compares whole strings, so "function<eager-inv>(" does not match here. None may be
    // left in the plain form, including those nested in the cgscc stage.
    EXPECT_EQ(std::count(printed.begin(), printed.end(), "function("), 0) << "level " << level;
    // The table has four function stages at level 0 and five at levels 1 to 3, the fifth being the
    // late constant folding.
    EXPECT_EQ(std::count(printed.begin(), printed.end(), kEagerFunctionStage),
              std::count(expected.begin(), expected.end(), "function("))
        << "level " << level;
  }
}

TEST(PassOrder, LevelsAboveThreeBuildLevelThree) {
  EXPECT_EQ(Built(Settings(4)), Expected(3));
  // The largest value shows that levels are clamped: keeping only the low bits would turn 4 into
  // level 0, and a signed comparison would see this one as -1.
  EXPECT_EQ(Built(Settings(0xFFFFFFFFu)), Expected(3));
}

TEST(PassOrder, OptimizeForSizeChangesOptionsNotEntries) {
  for (uint32_t level = 0; level <= 3; ++level) {
    std::vector<std::string> expected = Expected(level);
    // Rotation stops duplicating loop headers and unswitching keeps only its trivial form, as both
    // otherwise copy code. Levels 0 and 1 contain neither pass, so for them the expected order
    // stays as it was.
    expected = Replaced(expected, kRotate, "loop-rotate<no-header-duplication;no-prepare-for-lto>");
    expected = Replaced(expected, kUnswitch, "simple-loop-unswitch<no-nontrivial;trivial>");
    EXPECT_EQ(Built(Settings(level, /*optimizeForSize=*/true)), expected) << "level " << level;
  }
}

TEST(PassOrder, DeterministicFloatModeDropsSlpAndForcesLoopVectorisation) {
  // Starts at level 2 because lower levels contain neither vectoriser, and erasing the end
  // iterator that the search would return there is undefined.
  for (uint32_t level = 2; level <= 3; ++level) {
    std::vector<std::string> expected = Replaced(
        Expected(level), kLoopVectorize,
        "loop-vectorize<no-interleave-forced-only;vectorize-forced-only;>");
    // The table lists the SLP vectoriser once, so erasing the first match removes it entirely.
    expected.erase(std::find(expected.begin(), expected.end(), "slp-vectorizer"));
    EXPECT_EQ(Built(Settings(level, false, /*floatMode=*/2)), expected) << "level " << level;
  }
  // The fast and the default modes keep both.
  for (int32_t mode : {0, 1, 3})
    EXPECT_EQ(Built(Settings(2, false, mode)), Expected(2)) << "mode " << mode;
}
