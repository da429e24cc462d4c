// Functions that nothing refers to and no entry point reaches are deleted after inlining;
// the members of a COMDAT only all together.
#include "pass_test_support.h"
#include "passes/post_inlining_function_elimination.h"

#include <algorithm>

using namespace zelto;
using namespace zelto_pass_test;

namespace {

// The remaining names include declarations, and their order matters because the vectors are
// compared element by element.
struct EliminationCase {
  const char *name;
  const char *module;
  std::vector<std::string> remaining; // functions after the pass, in module order
};

// Walking a module visits its functions only, so a global variable such as @pair.data never
// appears in the list.
std::vector<std::string> Functions(const llvm::Module &module) {
  std::vector<std::string> names;
  for (const llvm::Function &function : module)
    names.push_back(function.getName().str());
  return names;
}

// Having a use is what counts, not being reachable: ping and pong survive although nothing outside
// calls them, since each is used by the other. A linker keeps or discards a COMDAT as a unit, so
// one member that has to stay holds the rest. That member may be a variable, as with @pair.data,
// which keeps @pair.spare even though nothing refers to either.
const EliminationCase kCases[] = {
    {"an internal function whose only call was inlined",
     R"(
define internal void @inlined() {
  ret void
}
define void @entry() {
  ret void
})",
     {"entry"}},
    {"link-once functions go without uses and stay with them",
     R"(
define linkonce_odr void @unused() {
  ret void
}
define linkonce_odr void @called() {
  ret void
}
define void @entry() {
  call void @called()
  ret void
})",
     {"called", "entry"}},
    {"external functions, declarations and intrinsics stay",
     R"(
declare void @declared()
declare void @llvm.donothing()
define void @exported() {
  ret void
})",
     {"declared", "llvm.donothing", "exported"}},
    {"an address still stored somewhere keeps its function",
     R"(
@table = global ptr @target
define internal void @target() {
  ret void
})",
     {"target"}},
    {"two internal functions calling each other have uses",
     R"(
define internal void @ping() {
  call void @pong()
  ret void
}
define internal void @pong() {
  call void @ping()
  ret void
})",
     {"ping", "pong"}},
    {"a COMDAT with a member in use keeps its unused member",
     R"(
$pair = comdat any
define linkonce_odr void @pair.used() comdat($pair) {
  ret void
}
define linkonce_odr void @pair.spare() comdat($pair) {
  ret void
}
define void @entry() {
  call void @pair.used()
  ret void
})",
     {"pair.used", "pair.spare", "entry"}},
    {"a COMDAT with a global member keeps its functions",
     R"(
$pair = comdat any
@pair.data = linkonce_odr global i32 0, comdat($pair)
define linkonce_odr void @pair.spare() comdat($pair) {
  ret void
})",
     {"pair.spare"}},
    {"a COMDAT whose members are all unused goes whole",
     R"(
$pair = comdat any
define linkonce_odr void @pair.first() comdat($pair) {
  ret void
}
define linkonce_odr void @pair.second() comdat($pair) {
  ret void
}
define void @entry() {
  ret void
})",
     {"entry"}},
};

} // namespace

TEST(PostInliningFunctionElimination, DeletesWhatNothingUsesOrReaches) {
  for (const EliminationCase &c : kCases) {
    llvm::LLVMContext context;
    std::unique_ptr<llvm::Module> module = ParseIR(context, c.module);
    ASSERT_TRUE(module) << c.name;
    // The size counts functions, declarations included. As the pass is expected only to delete, an
    // equal count afterwards means that nothing changed.
    const size_t before = module->size();
    PassRunner runner;
    llvm::PreservedAnalyses preserved =
        runner.runOnModule(*module, PostInliningFunctionEliminationPass());
    EXPECT_EQ(Functions(*module), c.remaining) << c.name;
    // Everything may be reported as preserved only when no function was deleted, and must be in
    // that case.
    EXPECT_EQ(preserved.areAllPreserved(), module->size() == before) << c.name;
    // Deleting a function that something still refers to would leave the module broken, which the
    // list of names would not show.
    EXPECT_EQ(VerifierErrors(*module), "") << c.name;
  }
}
