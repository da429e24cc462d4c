// Module clean-up: calling conventions, COMDATs and branch protection by target, the order of
// functions and globals; the external-function listing and the context-save marker.
#include "api/body_builder_fixture.h"

#include <llvm/IR/CallingConv.h>
#include <llvm/IR/Comdat.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/Metadata.h>

#include <optional>
#include <string>
#include <vector>

using namespace zelto_test;

namespace {

// Runs the module clean-up on small modules built for a given target and checks how it rewrites
// calling conventions, COMDATs, branch-protection marks and the order of functions and globals.
// Bound must come first in a test that uses it, since it throws away the current module; Define
// and DefineCaller then fill the new one, and zelto_CleanupModule gets the machine the module was
// bound to. The last two tests call the external-function listing and the context-save marker
// without a clean-up. Machines live until TearDown, so looping over targets needs no destruction
// per case.
class CleanupTest : public BodyBuilderTest {
protected:
  void TearDown() override {
    for (ZeltoTargetMachine machine : machines_)
      zelto_DestroyTargetMachine(machine);
    BodyBuilderTest::TearDown();
  }

  ZeltoTargetMachine Machine(int platform, int cpu, int optLevel, int branchProtection = 0) {
    machines_.push_back(zelto_CreateTargetMachine(platform, "", cpu, false, -1, 0, optLevel, 0,
                                                  branchProtection, false));
    return machines_.back();
  }
  // A new bound module replaces the fixture's one.
  ZeltoTargetMachine Bound(int platform, int cpu, int optLevel, int branchProtection = 0) {
    // Function handles and LLVM pointers taken from the old module are dead after this, and no
    // body may be open in it. Starting empty also lets a loop reuse names such as "callee" without
    // LLVM renaming them.
    zelto_DestroyModule(module);
    module = zelto_BeginModule(context, "test");
    ZeltoTargetMachine machine = Machine(platform, cpu, optLevel, branchProtection);
    zelto_SetTargetMachineForModule(module, machine);
    return machine;
  }

  // void name(ptr) with an empty body and the linkage code (-1: none set).
  ZeltoValue Define(const char *name, int linkageCode) {
    ZeltoValue defined = Declare(name, Ty(0), {Ptr()});
    if (linkageCode >= 0)
      zelto_SetFunctionLinkage(defined, linkageCode);
    BeginBody(defined);
    Return();
    return defined;
  }
  // The call instructions of a new function "caller": callee(null), then pass(callee).
  std::vector<llvm::CallInst *> DefineCaller(ZeltoValue callee, ZeltoValue pass) {
    Begin(Ty(0), {}, "caller");
    ZeltoValue calls[2];
    ZeltoValue targets[2] = {callee, pass};
    // The callee appears once as the target of a call and once as a mere argument, which lets a
    // test tell the two uses apart.
    ZeltoValue arguments[2] = {zelto_ConstantZero(Ptr()), callee};
    for (int index = 0; index < 2; ++index) {
      ZeltoCallBuilder call = zelto_BeginCall(body, targets[index], 0);
      zelto_AddCallArgument(body, call, arguments[index]);
      calls[index] = zelto_EndCall(body, call);
    }
    Return();
    return {llvm::cast<llvm::CallInst>(V(calls[0])), llvm::cast<llvm::CallInst>(V(calls[1]))};
  }

  std::vector<std::string> FunctionNames() {
    std::vector<std::string> names;
    for (const llvm::Function &function : *M(module))
      names.push_back(function.getName().str());
    return names;
  }

  // Gives null for an absent flag, so test for null before reading the value.
  const llvm::ConstantInt *FlagValue(const char *name) {
    return llvm::mdconst::extract_or_null<llvm::ConstantInt>(M(module)->getModuleFlag(name));
  }
  // Walks the whole list instead of asking getModuleFlag, which stops at the first match and would
  // hide a duplicate.
  std::optional<llvm::Module::ModFlagBehavior> FlagBehavior(const char *name) {
    llvm::SmallVector<llvm::Module::ModuleFlagEntry, 8> flags;
    M(module)->getModuleFlagsMetadata(flags);
    std::optional<llvm::Module::ModFlagBehavior> behavior;
    for (const llvm::Module::ModuleFlagEntry &entry : flags) {
      if (entry.Key->getString() != name)
        continue;
      EXPECT_FALSE(behavior) << "two flags named " << name;
      behavior = entry.Behavior;
    }
    return behavior;
  }

private:
  std::vector<ZeltoTargetMachine> machines_;
};

// The listing callback receives a name and no user pointer, so the names are collected in this
// shared variable; clear it before each listing.
std::vector<std::string> listedNames;
void ListName(const char *name) { listedNames.push_back(name); }

TEST_F(CleanupTest, CallingConventionsFollowPlatformAndCodeGenerationLevel) {
  struct Case {
    int platform, cpu, optLevel;
    llvm::CallingConv::ID internal; // what internal linkage gives on the platform
    llvm::CallingConv::ID afterCleanup;
  };
  // On platform 2 the fast convention survives at levels 2 and 3 and becomes C at 0 and 1.
  // Platform 7 ends with C at the levels tried. Platform 8 starts with vectorcall and ends with C
  // at level 0 but fast at 2 and 3, so clean-up does not merely choose between keeping and
  // dropping the convention.
  const Case cases[] = {
      {2, 4, 0, llvm::CallingConv::Fast, llvm::CallingConv::C},
      {2, 4, 1, llvm::CallingConv::Fast, llvm::CallingConv::C},
      {2, 4, 2, llvm::CallingConv::Fast, llvm::CallingConv::Fast},
      {2, 4, 3, llvm::CallingConv::Fast, llvm::CallingConv::Fast},
      {9, 9, 2, llvm::CallingConv::Fast, llvm::CallingConv::Fast},
      {7, 7, 0, llvm::CallingConv::Fast, llvm::CallingConv::C},
      {7, 7, 2, llvm::CallingConv::Fast, llvm::CallingConv::C},
      {7, 13, 3, llvm::CallingConv::Fast, llvm::CallingConv::C},
      {8, 4, 0, llvm::CallingConv::X86_VectorCall, llvm::CallingConv::C},
      {8, 4, 2, llvm::CallingConv::X86_VectorCall, llvm::CallingConv::Fast},
      {8, 6, 3, llvm::CallingConv::X86_VectorCall, llvm::CallingConv::Fast},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "platform " << c.platform << " cpu " << c.cpu
                                    << " optLevel " << c.optLevel);
    ZeltoTargetMachine machine = Bound(c.platform, c.cpu, c.optLevel);
    ZeltoValue callee = Define("callee", 2);
    ZeltoValue pass = Define("pass", 1);
    ASSERT_EQ(F(callee)->getCallingConv(), c.internal);
    std::vector<llvm::CallInst *> calls = DefineCaller(callee, pass);
    // In LLVM a call whose convention differs from its callee's is undefined behaviour, so
    // function and call have to agree before the clean-up and must be changed together by it.
    ASSERT_EQ(calls[0]->getCallingConv(), c.internal);

    zelto_CleanupModule(module, machine);
    EXPECT_EQ(F(callee)->getCallingConv(), c.afterCleanup);
    EXPECT_EQ(calls[0]->getCallingConv(), c.afterCleanup);
    // Passing the function along is no call of it: that call keeps the C convention.
    EXPECT_EQ(F(pass)->getCallingConv(), llvm::CallingConv::C);
    EXPECT_EQ(calls[1]->getCallingConv(), llvm::CallingConv::C);
    EXPECT_MODULE_VALID(module);
  }
}

TEST_F(CleanupTest, LinkOnceFunctionsGetTheirOwnComdatOnPlatform8WithOptimisation) {
  struct Case {
    int platform, cpu, optLevel;
    bool addsComdat;
  };
  const Case cases[] = {
      {8, 4, 2, true}, {8, 4, 3, true}, {8, 4, 0, false}, {0, 4, 2, false}, {2, 4, 2, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "platform " << c.platform << " optLevel " << c.optLevel);
    ZeltoTargetMachine machine = Bound(c.platform, c.cpu, c.optLevel);
    ZeltoValue bare = Define("bare", 5);
    // Drops any COMDAT the function may already have, so that one found afterwards was added by
    // the clean-up.
    F(bare)->setComdat(nullptr);
    ZeltoValue grouped = Define("grouped", 5);
    // The group is named differently from its function; had the clean-up replaced it with a COMDAT
    // of the function's own, the comparison below would fail.
    llvm::Comdat *group = M(module)->getOrInsertComdat("group");
    F(grouped)->setComdat(group);
    ZeltoValue plain = Define("plain", 1);

    zelto_CleanupModule(module, machine);
    const llvm::Comdat *comdat = F(bare)->getComdat();
    if (c.addsComdat) {
      ASSERT_NE(comdat, nullptr);
      EXPECT_EQ(comdat->getName(), "bare");
      // With the Any kind the linker may keep whichever copy it likes of the functions sharing the
      // name.
      EXPECT_EQ(comdat->getSelectionKind(), llvm::Comdat::Any);
    } else {
      EXPECT_EQ(comdat, nullptr);
    }
    EXPECT_EQ(F(grouped)->getComdat(), group);
    EXPECT_EQ(F(plain)->getComdat(), nullptr);
    EXPECT_MODULE_VALID(module);
  }
}

TEST_F(CleanupTest, BranchProtectionMarksAArch64AndroidModules) {
  struct Case {
    int platform, cpu, branchProtection;
    bool marks;
  };
  // Platform, cpu and protection value all matter. Platform 3 with value 1 marks cpu 9, 11 and 12
  // but not 8 or 10; cpu 9 goes unmarked with value 0 or 2, or on platform 9.
  const Case cases[] = {
      {3, 9, 1, true},  {3, 11, 1, true}, {3, 12, 1, true}, {3, 8, 1, false},
      {3, 10, 1, false}, {3, 9, 0, false}, {3, 9, 2, false}, {9, 9, 1, false},
  };
  // Each name serves twice, as a module flag and as a string attribute on functions.
  const char *const names[] = {"branch-target-enforcement", "sign-return-address-all"};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "platform " << c.platform << " cpu " << c.cpu
                                    << " branchProtection " << c.branchProtection);
    ZeltoTargetMachine machine = Bound(c.platform, c.cpu, 2, c.branchProtection);
    ZeltoValue exported = Define("exported", 1);
    ZeltoValue once = Define("once", 5);
    ZeltoValue hidden = Define("hidden", 6);
    ZeltoValue isPrivate = Define("private", 6);
    // Set through LLVM after the definition, replacing the linkage that code 6 gave.
    F(isPrivate)->setLinkage(llvm::GlobalValue::PrivateLinkage);
    ZeltoValue declared = Declare("declared", Ty(0), {});

    zelto_CleanupModule(module, machine);
    for (const char *name : names) {
      SCOPED_TRACE(name);
      if (c.marks) {
        ASSERT_NE(FlagValue(name), nullptr);
        EXPECT_EQ(FlagValue(name)->getZExtValue(), 1u);
        // With Warning behaviour, linking modules whose values differ gives a warning and does not
        // fail.
        EXPECT_EQ(FlagBehavior(name), llvm::Module::Warning);
      } else {
        EXPECT_EQ(M(module)->getModuleFlag(name), nullptr);
      }
      for (ZeltoValue marked : {exported, once}) {
        // The mark is the attribute's presence; its value is the empty string.
        EXPECT_EQ(F(marked)->hasFnAttribute(name), c.marks);
        if (c.marks)
          EXPECT_EQ(F(marked)->getFnAttribute(name).getValueAsString(), "");
      }
      // These stay unmarked even in the cases that mark the module, because the attributes go to
      // the exported and link-once definitions and not to hidden or private functions or
      // declarations.
      for (ZeltoValue unmarked : {hidden, isPrivate, declared})
        EXPECT_FALSE(F(unmarked)->hasFnAttribute(name));
    }
    EXPECT_MODULE_VALID(module);
  }
}

TEST_F(CleanupTest, BranchProtectionKeepsExistingModuleFlags) {
  ZeltoTargetMachine machine = Bound(3, 9, 2, 1);
  // Value 0 and behaviour Min both differ from the 1 and Warning that the clean-up would add, so
  // overwriting either would show.
  M(module)->addModuleFlag(llvm::Module::Min, "branch-target-enforcement", 0u);
  Define("exported", 1);
  zelto_CleanupModule(module, machine);
  // The second run meets the flags left by the first. FlagBehavior fails on a duplicate, so this
  // also checks that no entry of the preset flag is added twice.
  zelto_CleanupModule(module, machine);
  EXPECT_EQ(FlagValue("branch-target-enforcement")->getZExtValue(), 0u);
  EXPECT_EQ(FlagBehavior("branch-target-enforcement"), llvm::Module::Min);
  // The flags are handled one by one: the preset one does not keep the other from being added.
  EXPECT_EQ(FlagValue("sign-return-address-all")->getZExtValue(), 1u);
  EXPECT_MODULE_VALID(module);
}

// The marks take effect in the generated code: landing pads and signed return addresses.
TEST_F(CleanupTest, BranchProtectionReachesGeneratedCode) {
  ZeltoTargetMachine machine = Bound(3, 9, 2, 1);
  ZeltoValue leaf = Define("leaf", 1);
  Begin(Ty(0), {}, "nonleaf");
  ZeltoCallBuilder call = zelto_BeginCall(body, leaf, 0);
  zelto_AddCallArgument(body, call, zelto_ConstantZero(Ptr()));
  zelto_EndCall(body, call);
  Return();
  // The marks skip hidden functions, so the linkage is set before the clean-up runs.
  zelto_SetFunctionLinkage(function, 1);
  // Has to precede printing, since this step adds the attributes that code generation acts on.
  zelto_CleanupModule(module, machine);
  ASSERT_EQ(VerifierErrors(module), "");

  std::string assembly;
  // The text may arrive in pieces, so the callback appends. It captures nothing, which lets it
  // convert to a plain function pointer; the string travels through the user pointer.
  zelto_PrintModuleAssembly(
      machine, false, module, &assembly, [](void *user, const char *data, size_t size) {
        static_cast<std::string *>(user)->append(data, size);
      });
  for (const char *name : {"leaf:", "nonleaf:"}) {
    SCOPED_TRACE(name);
    // "leaf:" is also the tail of "nonleaf:", so the search relies on the clean-up having sorted
    // leaf ahead of nonleaf.
    const size_t start = assembly.find(name);
    ASSERT_NE(start, std::string::npos);
    // Cut at the function's end label, so that instructions of the other function cannot satisfy
    // the checks.
    const std::string code = assembly.substr(start, assembly.find(".Lfunc_end", start) - start);
    EXPECT_NE(code.find("hint\t#25"), std::string::npos); // paciasp
    EXPECT_NE(code.find("hint\t#29"), std::string::npos); // autiasp
  }
}

TEST_F(CleanupTest, FunctionsOrderExternalFirstThenByName) {
  ZeltoTargetMachine machine = Bound(2, 4, 2);
  Define("b", 1);
  Define("a", 6);
  Define("c", 1);
  Define("ab", 1);
  Define("once", 5);
  Declare("a.declared", Ty(0), {});
  Define("z", 2);
  Define("aa", 1);
  // Two unnamed functions: equal keys keep their order.
  llvm::Function *firstUnnamed = F(Declare("", Ty(0), {}));
  llvm::Function *secondUnnamed = F(Declare("", Ty(0), {}));

  zelto_CleanupModule(module, machine);
  // External functions, declarations included, come first in byte order: "." sorts before letters,
  // which puts "a.declared" ahead of "aa". The name "a" would lead the other named functions, but
  // it is not external and so starts the second group, before "once" and "z".
  const std::vector<std::string> expected = {"",  "",  "a.declared", "aa", "ab",
                                             "b", "c", "a",          "once", "z"};
  EXPECT_EQ(FunctionNames(), expected);
  // Finds a function by address, because two empty names cannot be told apart in the list of
  // names. This also needs the clean-up to move the functions and not recreate them.
  auto position = [&](const llvm::Function *wanted) {
    int index = 0;
    for (const llvm::Function &function : *M(module)) {
      if (&function == wanted)
        return index;
      ++index;
    }
    return -1;
  };
  EXPECT_LT(position(firstUnnamed), position(secondUnnamed));
  EXPECT_MODULE_VALID(module);
}

TEST_F(CleanupTest, GlobalVariablesOrderByName) {
  ZeltoTargetMachine machine = Bound(2, 4, 2);
  for (const char *name : {"g2", "g10", "g1", "g", "G"})
    zelto_CreateGlobalVariable(module, I32(), name, false, Int(I32(), 1), false, 4);
  // A string constant is a global variable too and is sorted among the others.
  zelto_CreateGlobalString(module, "g1a", "text");

  zelto_CleanupModule(module, machine);
  std::vector<std::string> names;
  for (const llvm::GlobalVariable &global : M(module)->globals())
    names.push_back(global.getName().str());
  // Plain byte order, with no regard for numbers: "G" precedes "g", "g10" comes before "g2", and
  // "g10" before "g1a" because digits sort before letters.
  const std::vector<std::string> expected = {"G", "g", "g1", "g10", "g1a", "g2"};
  EXPECT_EQ(names, expected);
  EXPECT_MODULE_VALID(module);
}

TEST_F(CleanupTest, ExternalFunctionListingSkipsDeclarationsAndNonExternalDefinitions) {
  Bound(2, 4, 2);
  Define("first", 1);
  Define("hidden", 6);
  Define("once", 5);
  ZeltoValue isPrivate = Define("private", 6);
  F(isPrivate)->setLinkage(llvm::GlobalValue::PrivateLinkage);
  Declare("declared", Ty(0), {});
  Define("exported", 0);
  Define("after", 1);

  listedNames.clear();
  zelto_GetExternalFunctionsInModule(module, ListName);
  // Linkage codes 0 and 1 are both listed. The order is that of definition, as no clean-up has
  // sorted the module: "after" would otherwise come first.
  const std::vector<std::string> expected = {"first", "exported", "after"};
  EXPECT_EQ(listedNames, expected);
}

TEST_F(CleanupTest, ContextSaveMarkerIsAddedOnce) {
  const char *marker = "morva.zelto.enable.context.save.for.zelto.abort";
  EXPECT_EQ(M(module)->getNamedMetadata(marker), nullptr);
  zelto_EnableContextSavePassForModule(module);
  // The repeated call must leave the module as it was, with neither a second node nor an operand
  // added to the first.
  zelto_EnableContextSavePassForModule(module);
  int count = 0;
  for (const llvm::NamedMDNode &node : M(module)->named_metadata()) {
    if (node.getName() != marker)
      continue;
    ++count;
    // The node stays empty; its name alone is the marker.
    EXPECT_EQ(node.getNumOperands(), 0u);
  }
  EXPECT_EQ(count, 1);
  EXPECT_MODULE_VALID(module);
}

} // namespace
