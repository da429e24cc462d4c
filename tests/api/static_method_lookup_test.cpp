// The method lookup of statically linked code: modules built through the interface, the
// lookup generated into a target module, everything linked statically into a host program
// with zelto_Link and run (natively, and under qemu-aarch64), the host asking the lookup
// for names and calling what it returns.
#include "object_files.h"
#include "support/test_support.h"

#include <llvm/ADT/STLExtras.h>
#include <llvm/ADT/StringRef.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Module.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

using namespace zelto_test;

constexpr int kLinkageExport = 0;
constexpr int kLinkageExternal = 1;
constexpr int kLinkageInternal = 6;

// Asks the lookup for every argument and prints one line per argument: the result of the
// function found (each returns a distinct number), or "null".
constexpr char kHostSource[] = R"(
#include <stdio.h>
typedef int (*Exported)(void);
void *StaticZeltoStaticMethodLookup(const char *name);
int main(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    Exported found = (Exported)StaticZeltoStaticMethodLookup(argv[i]);
    if (found)
      printf("%d\n", found());
    else
      printf("null\n");
  }
  return 0;
}
)";

struct RunTarget {
  const char *name;
  int32_t platform;
  int32_t cpu;
  const char *clangTarget;
  std::vector<std::string> emulator;
};

const RunTarget kX64{"x86-64", 2, 4, "x86_64-linux-gnu", {}};
const RunTarget kAArch64{"aarch64", 13, 9, "aarch64-linux-gnu", {"qemu-aarch64"}};

class StaticMethodLookupTest : public ContextTest {
protected:
  ZeltoType Int32() { return zelto_GetBuiltinType(context, 11); }

  ZeltoModule NewModule(const char *name) {
    ZeltoModule created = zelto_BeginModule(context, name);
    extra_.push_back(created);
    return created;
  }

  // A function of no arguments returning value; with a body unless declaredOnly.
  ZeltoValue Define(ZeltoModule in, const std::string &name, int value, int linkage,
                    bool declaredOnly = false) {
    ZeltoFunctionDeclBuilder declaration = zelto_BeginFunction(in, Int32(), 0, name.c_str());
    ZeltoValue function = zelto_EndFunction(declaration);
    if (!declaredOnly) {
      ZeltoFunctionBodyBuilder body = zelto_BeginFunctionBody(function, nullptr);
      zelto_Return(body, zelto_ConstantInt(Int32(), value));
      zelto_EndFunctionBody(body);
    }
    zelto_SetFunctionLinkage(function, linkage);
    return function;
  }

  void DefineInitializer(ZeltoModule in) {
    ZeltoValue function = zelto_EndFunction(
        zelto_BeginFunction(in, zelto_GetBuiltinType(context, 0), 0, "zelto.initialize"));
    ZeltoFunctionBodyBuilder body = zelto_BeginFunctionBody(function, nullptr);
    zelto_Return(body, nullptr);
    zelto_EndFunctionBody(body);
    zelto_SetFunctionLinkage(function, kLinkageExport);
  }

  // The target module (the fixture's module) exporting each name, function i returning i + 1,
  // with its lookup generated.
  void GenerateFor(const std::vector<std::string> &names) {
    DefineInitializer(module);
    for (size_t i = 0; i < names.size(); ++i)
      Define(module, names[i], static_cast<int>(i + 1), kLinkageExport);
    ZeltoModule inputs[] = {module};
    zelto_ModifyModuleForStaticLinkage(inputs, 1, module);
  }

  // Compiles every module for the target, links them with the host into a static program and
  // runs it with the queries; one output line per query.
  std::vector<std::string> RunQueries(const RunTarget &target,
                                      const std::vector<std::string> &queries) {
    EXPECT_MODULE_VALID(module);
    if (!target.emulator.empty() && FindTool(target.emulator.front()).empty()) {
      ADD_FAILURE() << target.emulator.front() << " is not installed";
      return {};
    }
    ScratchDirectory dir;
    ZeltoTargetMachine machine = zelto_CreateTargetMachine(
        target.platform, "", target.cpu, /*forJit=*/false, /*objectFormat=*/0, 0, 2, 0, 0, false);
    std::vector<std::string> driverArgs{std::string("--target=") + target.clangTarget, "-static",
                                        "-o", dir.file("host")};
    std::vector<ZeltoModule> all{module};
    all.insert(all.end(), extra_.begin(), extra_.end());
    for (size_t i = 0; i < all.size(); ++i) {
      zelto_SetTargetMachineForModule(all[i], machine);
      zelto_FinalizeModule(all[i], machine);
      std::string object;
      zelto_WriteModuleObjectToMemory(machine, all[i], &object, detail::AppendBytes,
                                      detail::OverwriteBytes);
      std::string path = dir.file("module" + std::to_string(i) + ".o");
      WriteFile(path, object);
      driverArgs.push_back(path);
    }
    zelto_DestroyTargetMachine(machine);

    WriteFile(dir.file("host.c"), kHostSource);
    ToolRun compile = RunTool(FindTool("clang-22"),
                              {std::string("--target=") + target.clangTarget, "-O1", "-c", "-o",
                               dir.file("host.o"), dir.file("host.c")});
    if (compile.status != 0) {
      ADD_FAILURE() << compile.output;
      return {};
    }
    driverArgs.push_back(dir.file("host.o"));
    LinkOutcome link = Link("ld.lld", DriverLinkArguments(driverArgs));
    if (link.result != 0) {
      ADD_FAILURE() << link.text;
      return {};
    }

    std::vector<std::string> command = target.emulator;
    command.push_back(dir.file("host"));
    command.insert(command.end(), queries.begin(), queries.end());
    ToolRun run = RunTool(FindTool(command.front()), {command.begin() + 1, command.end()});
    EXPECT_EQ(run.status, 0) << run.output;
    std::vector<std::string> lines;
    for (llvm::StringRef line : llvm::split(llvm::StringRef(run.output).rtrim('\n'), '\n'))
      lines.push_back(line.str());
    return lines;
  }

  void TearDown() override {
    for (ZeltoModule created : extra_)
      zelto_DestroyModule(created);
    ContextTest::TearDown();
  }

private:
  std::vector<ZeltoModule> extra_;
};

struct LookupCase {
  const char *label;
  std::vector<std::string> exported;
  std::vector<std::string> misses; // prefixes, longer names, near misses
};

// Every exported name finds its own function and every other name finds nothing. Names
// that end right after a distinguishing character ("ab" beside "ac") must not match longer
// arguments; bytes of 0x80 and above sort after ASCII but switch as negative characters.
const std::vector<LookupCase> kLookupCases = {
    {"none", {}, {"", "a", "zelto.initialize", "Staticzelto_initialize"}},
    {"one", {"Foo"}, {"", "F", "Fo", "Fox", "Fooo", "foo", "Staticzelto_initialize"}},
    {"siblings", {"ab", "ac"}, {"", "a", "abz", "acc", "ad", "b"}},
    {"prefix", {"a", "ab"}, {"", "aa", "abc", "b", "ba"}},
    {"prefix and siblings", {"ab", "abc", "ac"}, {"a", "abd", "abcd", "acab", "aab"}},
    {"long tail", {"abc", "abcdefghij"}, {"abcd", "abcdefghi", "abcdefghijk", "abd", "abcdefghiJ"}},
    {"high bytes",
     {"\xc3\xa9t\xc3\xa9", "\xc3\xa9", "a\xff", "a\x7f", "a\x80z"},
     {"\xc3", "\xc3\xa9t", "\xc3\xa9t\xc3\xa9x", "a\xfe", "a\x80", "a\x80zz", "a"}},
};

class StaticMethodLookupCases : public StaticMethodLookupTest,
                                public ::testing::WithParamInterface<std::tuple<int, int>> {};

TEST_P(StaticMethodLookupCases, FindsExactlyTheExportedNames) {
  const RunTarget &target = std::get<0>(GetParam()) == 0 ? kX64 : kAArch64;
  const LookupCase &c = kLookupCases[std::get<1>(GetParam())];
  GenerateFor(c.exported);

  std::vector<std::string> queries = c.exported;
  queries.insert(queries.end(), c.misses.begin(), c.misses.end());
  std::vector<std::string> lines = RunQueries(target, queries);
  ASSERT_EQ(lines.size(), queries.size());
  for (size_t i = 0; i < queries.size(); ++i) {
    std::string expected = i < c.exported.size() ? std::to_string(i + 1) : "null";
    EXPECT_EQ(lines[i], expected) << c.label << " on " << target.name << ": \"" << queries[i]
                                  << "\"";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Targets, StaticMethodLookupCases,
    ::testing::Combine(::testing::Values(0, 1), ::testing::Range(0, int(kLookupCases.size()))),
    [](const ::testing::TestParamInfo<std::tuple<int, int>> &info) {
      std::string name = std::string(std::get<0>(info.param) == 0 ? "x64_" : "aarch64_") +
                         kLookupCases[std::get<1>(info.param)].label;
      for (char &c : name)
        if (!isalnum(static_cast<unsigned char>(c)))
          c = '_';
      return name;
    });

// The trie's shape: one node per shared prefix, named after it; leaves compare what remains
// of a name through the validation function and a "hash_" string.
TEST_F(StaticMethodLookupTest, NodesAndLeavesFollowTheNames) {
  GenerateFor({"Foo", "ab", "ac"});
  EXPECT_MODULE_VALID(module);
  llvm::Function *root = M(module)->getFunction("StaticZeltoStaticMethodLookup");
  llvm::Function *node = M(module)->getFunction("StaticZeltoStaticMethodLookupa");
  llvm::Function *validate = M(module)->getFunction("ValidateRemaingHash");
  ASSERT_TRUE(root && node && validate);
  EXPECT_TRUE(node->hasLocalLinkage());
  EXPECT_TRUE(validate->hasLocalLinkage());
  std::vector<std::string> rootBlocks, nodeBlocks;
  for (const llvm::BasicBlock &block : *root)
    rootBlocks.push_back(block.getName().str());
  for (const llvm::BasicBlock &block : *node)
    nodeBlocks.push_back(block.getName().str());
  llvm::sort(rootBlocks);
  llvm::sort(nodeBlocks);
  EXPECT_EQ(rootBlocks, (std::vector<std::string>{"caseF", "casea", "default", "entry"}));
  EXPECT_EQ(nodeBlocks, (std::vector<std::string>{"caseab", "caseac", "default", "entry"}));
  const llvm::GlobalVariable *rest = M(module)->getNamedGlobal("hash_");
  ASSERT_NE(rest, nullptr);
  EXPECT_EQ(PrintIR(rest->getInitializer()), "[3 x i8] c\"oo\\00\"");
}

// Definitions come from several modules; only external exported definitions count (not the
// target's initialiser, which is exported under its new name), and the lookup reaches them
// even where the target has an unrelated internal function of the name.
TEST_F(StaticMethodLookupTest, CollectsExportedDefinitionsOfEveryModule) {
  DefineInitializer(module);
  Define(module, "beta", 99, kLinkageInternal);
  Define(module, "gamma", 3, kLinkageExport);
  ZeltoModule first = NewModule("first");
  Define(first, "alpha", 1, kLinkageExport);
  Define(first, "hidden", 7, kLinkageInternal);
  Define(first, "plain", 8, kLinkageExternal);
  ZeltoModule second = NewModule("second");
  Define(second, "beta", 2, kLinkageExport);
  Define(second, "alpha", 0, kLinkageExternal, /*declaredOnly=*/true);

  ZeltoModule inputs[] = {first, second, module};
  zelto_ModifyModuleForStaticLinkage(inputs, 3, module);
  EXPECT_NE(M(module)->getFunction("Staticzelto_initialize"), nullptr);
  EXPECT_EQ(M(module)->getFunction("zelto.initialize"), nullptr);
  llvm::Function *root = M(module)->getFunction("StaticZeltoStaticMethodLookup");
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(root->hasExternalLinkage());

  std::vector<std::string> lines =
      RunQueries(kX64, {"alpha", "beta", "gamma", "hidden", "plain", "Staticzelto_initialize"});
  EXPECT_EQ(lines, (std::vector<std::string>{"1", "2", "3", "null", "null", "null"}));
}

using StaticMethodLookupDeathTest = StaticMethodLookupTest;

TEST_F(StaticMethodLookupDeathTest, TargetWithoutInitializerIsFatal) {
  Define(module, "alpha", 1, kLinkageExport);
  ZeltoModule inputs[] = {module};
  EXPECT_DEATH(zelto_ModifyModuleForStaticLinkage(inputs, 1, module),
               "Static linkage needs the function \"zelto.initialize\" in the target module");
}

TEST_F(StaticMethodLookupDeathTest, NameExportedTwiceIsFatal) {
  DefineInitializer(module);
  ZeltoModule first = NewModule("first");
  ZeltoModule second = NewModule("second");
  Define(first, "twice", 1, kLinkageExport);
  Define(second, "twice", 2, kLinkageExport);
  ZeltoModule inputs[] = {first, second};
  EXPECT_DEATH(zelto_ModifyModuleForStaticLinkage(inputs, 2, module),
               "Function exported by two modules for static linkage: `twice`");
}

} // namespace
