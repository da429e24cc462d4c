// Each externally callable indexed function lists the indices of the functions it reaches,
// its own first; internal and link-once functions are never such entry points.
#include "pass_test_support.h"
#include "passes/group_index_meta_to_external_functions.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Metadata.h>

using namespace zelto;
using namespace zelto_pass_test;

namespace {

// The indices a function's "zelto.index.meta" lists; empty without an attachment.
std::vector<int64_t> Indices(const llvm::Module &module, const char *name) {
  std::vector<int64_t> indices;
  // The named function has to exist in the module. Operands that are null or not integer constants
  // are skipped, so !{} and !{!"nine"} both give an empty list, the same as no attachment at all.
  if (const llvm::MDNode *node = module.getFunction(name)->getMetadata("zelto.index.meta"))
    for (const llvm::MDOperand &operand : node->operands())
      if (auto *value = llvm::mdconst::dyn_extract_or_null<llvm::ConstantInt>(operand))
        indices.push_back(value->getSExtValue());
  return indices;
}

struct Expected {
  const char *function;
  // The order counts, since the vectors are compared element by element.
  std::vector<int64_t> indices;
};

struct GroupCase {
  const char *name;
  const char *module;
  std::vector<Expected> expected;
  // Whether the pass must report a change. This can be true although the indices read the same
  // afterwards: the first row has {7} before and after.
  bool changed;
};

// The order within a list follows from taking the last callee first. In the second row @root calls
// @a, @a, @middle and @external: it lists 1, goes through the unindexed @middle to @b for 3, then
// takes @a for 2. The call from @b back to @root adds nothing, as 1 is already listed. In the
// third row @first reaches @shared before @second, giving 10, 30, 20, and @second contributes just
// its own 20, not the list {20, 30} it ends up with.
const GroupCase kCases[] = {
    {"a root that reaches nothing indexed lists itself",
     R"(
define void @root() !zelto.index.meta !{i64 7} {
  call void @plain()
  ret void
}
define internal void @plain() {
  ret void
})",
     {{"root", {7}}},
     true},
    {"depth first, each function once, through unindexed functions and declarations",
     R"(
declare void @external()
define void @root() !zelto.index.meta !{i64 1} {
  call void @a()
  call void @a()
  call void @middle()
  call void @external()
  ret void
}
define internal void @a() !zelto.index.meta !{i64 2} {
  ret void
}
define internal void @middle() {
  call void @b()
  ret void
}
define internal void @b() !zelto.index.meta !{i64 3} {
  call void @root()
  ret void
})",
     {{"root", {1, 3, 2}}, {"a", {2}}, {"b", {3}}},
     true},
    {"two roots reaching one function both list it, each read as written",
     R"(
define void @first() !zelto.index.meta !{i64 10} {
  call void @second()
  call void @shared()
  ret void
}
define void @second() !zelto.index.meta !{i64 20} {
  call void @shared()
  ret void
}
define internal void @shared() !zelto.index.meta !{i64 30} {
  ret void
})",
     {{"first", {10, 30, 20}}, {"second", {20, 30}}, {"shared", {30}}},
     true},
    {"internal functions are no roots, also when their address is taken",
     R"(
@table = global ptr @taken
define internal void @taken() !zelto.index.meta !{i64 5} {
  call void @other()
  ret void
}
define internal void @other() !zelto.index.meta !{i64 6} {
  ret void
})",
     {{"taken", {5}}, {"other", {6}}},
     false},
    {"a link-once function is no root",
     R"(
define linkonce_odr void @once() !zelto.index.meta !{i64 4} {
  call void @other()
  ret void
}
define internal void @other() !zelto.index.meta !{i64 6} {
  ret void
})",
     {{"once", {4}}},
     false},
    {"nodes of another shape give no index",
     R"(
define void @root() !zelto.index.meta !{i64 8} {
  call void @empty()
  call void @text()
  ret void
}
define void @empty() !zelto.index.meta !{} {
  ret void
}
define void @text() !zelto.index.meta !{!"nine"} {
  ret void
})",
     {{"root", {8}}, {"empty", {}}, {"text", {}}},
     true},
    {"a module without indexed entry points is unchanged",
     R"(
define void @root() {
  ret void
})",
     {{"root", {}}},
     false},
};

} // namespace

TEST(GroupIndexMetaToExternalFunctions, ListsWhatEachEntryPointReaches) {
  for (const GroupCase &c : kCases) {
    // The module refers to its context until it is destroyed, so the context is declared first and
    // outlives it.
    llvm::LLVMContext context;
    std::unique_ptr<llvm::Module> module = ParseIR(context, c.module);
    ASSERT_TRUE(module) << c.name;
    PassRunner runner;
    llvm::PreservedAnalyses preserved =
        runner.runOnModule(*module, GroupIndexMetaToExternalFunctionsPass());
    // The rows with internal or link-once callers expect everything preserved: although @taken and
    // @once call the indexed @other, their own attachments must stay as they were.
    EXPECT_EQ(preserved.areAllPreserved(), !c.changed) << c.name;
    EXPECT_EQ(VerifierErrors(*module), "") << c.name;
    // Rows also list functions that are not entry points, to check that their single index was not
    // extended by what they call.
    for (const Expected &expected : c.expected)
      EXPECT_EQ(Indices(*module, expected.function), expected.indices)
          << c.name << ": " << expected.function;
  }
}

TEST(GroupIndexMetaToExternalFunctions, TheListIsAUniquedTuple) {
  llvm::LLVMContext context;
  // The input node is distinct on purpose. The pass leaves the same index 3 in place, so the
  // contents alone could not tell a new node from the old one.
  std::unique_ptr<llvm::Module> module = ParseIR(context, R"(
define void @root() !zelto.index.meta !0 {
  ret void
}
!0 = distinct !{i64 3}
)");
  ASSERT_TRUE(module);
  PassRunner runner;
  runner.runOnModule(*module, GroupIndexMetaToExternalFunctionsPass());
  const llvm::MDNode *node = module->getFunction("root")->getMetadata("zelto.index.meta");
  // Fatal, because the node is dereferenced on the next line.
  ASSERT_NE(node, nullptr);
  // Uniqued tuples with equal operands are one node within a context, whereas a distinct node is
  // never merged with another. Finding a uniqued node here shows that the attachment was replaced
  // and that the distinct property was not carried over.
  EXPECT_TRUE(node->isUniqued());
  EXPECT_EQ(Indices(*module, "root"), (std::vector<int64_t>{3}));
}
