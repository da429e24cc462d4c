// Verification of modules (LLVM's verifier and the call-site and debug checks beyond it) and
// the cross-check of per-CPU modules.
#include "api/body_builder_fixture.h"

#include <llvm/IR/Attributes.h>
#include <llvm/IR/CallingConv.h>
#include <llvm/IR/DIBuilder.h>
#include <llvm/IR/DebugInfoMetadata.h>
#include <llvm/IR/IRBuilder.h>

#include <string>
#include <vector>

using namespace zelto_test;

namespace {

// Appends one string per callback call. The length is used instead of relying on a terminating
// zero, and the user pointer must be a vector of strings.
void Collect(void *user, const char *text, size_t length) {
  static_cast<std::vector<std::string> *>(user)->emplace_back(text, length);
}

// The verifier's text can arrive in several pieces, so a search for a phrase has to run over the
// joined text. Tests of the API's own messages compare the pieces directly.
std::string Joined(const std::vector<std::string> &parts) {
  std::string all;
  for (const std::string &part : parts)
    all += part;
  return all;
}

// Adds to the body builder fixture a callee and call pair that starts out consistent. Tests then
// change one side through LLVM and check what Verify reports. Messages pile up across calls of
// Verify, so a test that loops has to clear them.
class VerifyTest : public BodyBuilderTest {
protected:
  // Gives 0 for a module that passes and 1 for one that does not.
  int32_t Verify() { return zelto_VerifyModule(module, &messages, Collect); }

  // void callee(ptr, ptr, ptr) with an empty body, and a caller "f"(ptr, ptr, ptr) that calls
  // it with its own arguments; returns the call.
  llvm::CallInst *CalleeAndCall(int calleeLinkage = 1) {
    callee = Declare("callee", Ty(0), {Ptr(), Ptr(), Ptr()});
    // Set before the call is built, because the call takes its calling convention from the callee
    // at that time. A later change of linkage leaves the call as it was.
    zelto_SetFunctionLinkage(callee, calleeLinkage);
    BeginBody(callee);
    // The callee's body has to be finished before Begin starts the caller, since both use the same
    // current body.
    Return();
    Begin(Ty(0), {Ptr(), Ptr(), Ptr()});
    ZeltoCallBuilder builder = zelto_BeginCall(body, callee, 0);
    for (uint32_t index = 0; index < 3; ++index)
      zelto_AddCallArgument(body, builder, Arg(index));
    auto *call = llvm::cast<llvm::CallInst>(V(zelto_EndCall(body, builder)));
    Return();
    return call;
  }

  llvm::LLVMContext &Ctx() { return M(module)->getContext(); }
  // Attributes such as byval and sret carry a pointee type, while inreg is a plain flag. Asking
  // the kind lets one table of cases cover both; i32 serves as the type where one is needed.
  llvm::Attribute Typed(llvm::Attribute::AttrKind kind) {
    return llvm::Attribute::isTypeAttrKind(kind)
               ? llvm::Attribute::get(Ctx(), kind, llvm::Type::getInt32Ty(Ctx()))
               : llvm::Attribute::get(Ctx(), kind);
  }
  // Builds a type attribute whose type is null, the malformed input for the missing type tests.
  llvm::Attribute Untyped(llvm::Attribute::AttrKind kind) {
    return llvm::Attribute::get(Ctx(), kind, static_cast<llvm::Type *>(nullptr));
  }

  // Belongs to the current module. After the module is destroyed it dangles until CalleeAndCall
  // sets it again.
  ZeltoValue callee = nullptr;
  std::vector<std::string> messages;
};

TEST_F(VerifyTest, WellFormedModulePassesSilently) {
  ZeltoType pair = zelto_CreatePairType(I32(), I64());
  ZeltoFunctionDeclBuilder decl = zelto_BeginFunction(module, Ty(0), 0, "callee");
  zelto_AddFunctionParameter(decl, Ptr(), "result", false, 0, 2);
  // Applies to the parameter added just before, so it has to come before the next
  // zelto_AddFunctionParameter.
  zelto_AddPointeeTypeToLastParameter(decl, pair);
  zelto_AddFunctionParameter(decl, I32(), "flag", false, 0, 3);
  zelto_AddFunctionParameter(decl, Ptr(), "copy", false, 0, 1);
  zelto_AddPointeeTypeToLastParameter(decl, pair);
  callee = zelto_EndFunction(decl);
  Begin(Ty(0), {Ptr(), I32()});
  ZeltoCallBuilder call = zelto_BeginCall(body, callee, 0);
  // The first argument is passed for both pointer parameters. No attribute is set on the call by
  // hand, so the API alone must leave both sides in agreement.
  for (uint32_t index : {0u, 1u, 0u})
    zelto_AddCallArgument(body, call, Arg(index));
  zelto_EndCall(body, call);
  Return();

  EXPECT_EQ(Verify(), 0);
  EXPECT_TRUE(messages.empty());
  // The callback is optional; without one only the result tells.
  EXPECT_EQ(zelto_VerifyModule(module, nullptr, nullptr), 0);
}

TEST_F(VerifyTest, BrokenModuleStreamsTheVerifierText) {
  Begin(Ty(0), {});
  EndBody(); // the entry block has no terminator
  EXPECT_EQ(Verify(), 1);
  EXPECT_NE(Joined(messages).find("does not have terminator"), std::string::npos);
  EXPECT_EQ(zelto_VerifyModule(module, nullptr, nullptr), 1);
}

TEST_F(VerifyTest, CallingConventionMismatch) {
  llvm::CallInst *call = CalleeAndCall(/*internal fastcc*/ 2);
  ASSERT_EQ(call->getCallingConv(), llvm::CallingConv::Fast);
  // Changes the callee to the C convention after the call was built as fastcc, so the two now
  // differ.
  zelto_SetFunctionLinkage(callee, 6); // internal with the C convention
  // LLVM accepts this mismatch as well-formed IR. The guard proves that the error below comes from
  // the API's additional check.
  ASSERT_EQ(VerifierErrors(module), "");

  EXPECT_EQ(Verify(), 1);
  EXPECT_EQ(messages, std::vector<std::string>{"Calling conventions did not match!"});
}

TEST_F(VerifyTest, AbiAttributeMismatchNamesArgumentAndKind) {
  // The kind numbers are those of this LLVM's attribute enum.
  struct Case {
    llvm::Attribute::AttrKind kind;
    unsigned index;
    bool onCall; // else on the callee
    const char *number;
  };
  // The indices respect LLVM's own rules, or its verifier would complain first: sret may be only
  // on the first or second parameter, and inalloca only on the last, here index 2. Each kind
  // appears once on the call and once on the callee.
  const Case cases[] = {
      {llvm::Attribute::ByVal, 2, true, "84"},     {llvm::Attribute::ByVal, 2, false, "84"},
      {llvm::Attribute::StructRet, 1, true, "88"}, {llvm::Attribute::StructRet, 0, false, "88"},
      {llvm::Attribute::InReg, 0, true, "16"},     {llvm::Attribute::InReg, 2, false, "16"},
      {llvm::Attribute::InAlloca, 2, true, "86"},  {llvm::Attribute::InAlloca, 2, false, "86"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << llvm::Attribute::getNameFromAttrKind(c.kind).str()
                                    << " at " << c.index << (c.onCall ? " on the call" : ""));
    // Each case needs a fresh module: attributes left from the previous case would add mismatches
    // of their own. The context is kept.
    zelto_DestroyModule(module);
    module = zelto_BeginModule(context, "test");
    messages.clear();
    llvm::CallInst *call = CalleeAndCall();
    if (c.onCall)
      call->addParamAttr(c.index, Typed(c.kind));
    else
      F(callee)->addParamAttr(c.index, Typed(c.kind));
    ASSERT_EQ(VerifierErrors(module), "");

    EXPECT_EQ(Verify(), 1);
    // The side that carries the attribute shows 1 and the other 0. For byval on the call at index
    // 2, the text names argument 2 and attribute 84, with callee 0 and caller 1.
    const std::string expected = std::string("Callee/caller attribute ABI did not match for "
                                             "argument ") +
                                 std::to_string(c.index) + " and attribute " + c.number +
                                 "!\nCallee function: callee\nCaller function: f\nCallee has "
                                 "attribute: " +
                                 (c.onCall ? "0" : "1") +
                                 "\nCaller has attribute: " + (c.onCall ? "1" : "0");
    EXPECT_EQ(messages, std::vector<std::string>{expected});
  }
}

// Arguments 1 and 2 both mismatch, on opposite sides. Only the lower one is reported, in a single
// message, whichever was set first.
TEST_F(VerifyTest, FirstMismatchingArgumentIsReported) {
  llvm::CallInst *call = CalleeAndCall();
  call->addParamAttr(2, Typed(llvm::Attribute::ByVal));
  F(callee)->addParamAttr(1, Typed(llvm::Attribute::InReg));
  EXPECT_EQ(Verify(), 1);
  ASSERT_EQ(messages.size(), 1u);
  // rfind from position 0 finds the text only at the very start, so this is a prefix test that
  // ignores the callee and caller lines.
  EXPECT_EQ(messages[0].rfind("Callee/caller attribute ABI did not match for argument 1 and "
                              "attribute 16!",
                              0),
            0u);
}

TEST_F(VerifyTest, IndirectCallsAndCallsThroughAnotherSignatureAreNotCompared) {
  // The callee takes an i64, but the first call goes through a type without parameters, so
  // arguments and attributes cannot be paired. The second has the right type but only a pointer as
  // its target.
  callee = Declare("callee", Ty(0), {I64()});
  ZeltoType otherType = zelto_NewFunctionType(Ty(0), nullptr, 0);
  ZeltoType sameType = zelto_GetFunctionType(callee);
  Begin(Ty(0), {Ptr()});
  // Through another signature, and through a pointer.
  ZeltoValue viaOtherType = zelto_EndCall(body, zelto_BeginIndirectCall(body, callee, otherType, 0));
  ZeltoCallBuilder indirect = zelto_BeginIndirectCall(body, Arg(0), sameType, 0);
  zelto_AddCallArgument(body, indirect, Int(I64(), 1));
  ZeltoValue viaPointer = zelto_EndCall(body, indirect);
  Return();
  for (ZeltoValue value : {viaOtherType, viaPointer}) {
    auto *call = llvm::cast<llvm::CallInst>(V(value));
    // The callee keeps its own convention, so a direct call with its signature would now be
    // reported. The inreg set below would be a second mismatch.
    call->setCallingConv(llvm::CallingConv::Fast);
  }
  llvm::cast<llvm::CallInst>(V(viaPointer))->addParamAttr(0, llvm::Attribute::InReg);
  ASSERT_EQ(VerifierErrors(module), "");

  EXPECT_EQ(Verify(), 0);
  EXPECT_TRUE(messages.empty());
}

TEST_F(VerifyTest, StructReturnWithoutType) {
  // Both sides carry sret, so the ABI agrees; the callee's has no type.
  llvm::CallInst *call = CalleeAndCall();
  call->addParamAttr(0, Typed(llvm::Attribute::StructRet));
  F(callee)->addParamAttr(0, Untyped(llvm::Attribute::StructRet));
  // LLVM's verifier lets an sret without a type pass, so the report has to come from the API's
  // check.
  ASSERT_EQ(VerifierErrors(module), "");

  EXPECT_EQ(Verify(), 1);
  EXPECT_EQ(messages,
            std::vector<std::string>{"Callee/caller struct-ret attribute did not have required "
                                     "type!"});
}

// LLVM's verifier would crash on these attributes without a type; they are reported instead.
TEST_F(VerifyTest, PointeeAttributesWithoutTypeAreReportedNotCrashedOn) {
  const std::pair<llvm::Attribute::AttrKind, const char *> kinds[] = {
      {llvm::Attribute::ByVal, "byval"},
      {llvm::Attribute::ByRef, "byref"},
      {llvm::Attribute::InAlloca, "inalloca"},
      {llvm::Attribute::Preallocated, "preallocated"},
  };
  // Four kinds on two sides, each in a fresh module. There is no VerifierErrors guard as in the
  // other tests, because running LLVM's verifier on such an attribute is exactly what must not
  // happen.
  for (auto [kind, name] : kinds) {
    for (bool onCall : {false, true}) {
      SCOPED_TRACE(testing::Message() << name << (onCall ? " on the call" : " on the callee"));
      zelto_DestroyModule(module);
      module = zelto_BeginModule(context, "test");
      messages.clear();
      llvm::CallInst *call = CalleeAndCall();
      if (onCall)
        call->addParamAttr(2, Untyped(kind));
      else
        F(callee)->addParamAttr(2, Untyped(kind));

      // The missing type has to be found before the module reaches LLVM's verifier. It is the sole
      // message, although the attribute also stands on one side only.
      EXPECT_EQ(Verify(), 1);
      EXPECT_EQ(messages, std::vector<std::string>{std::string("Callee/caller ") + name +
                                                   " attribute did not have required type!"});
    }
  }
}

// Adds debug info to the verification fixture. Start has to run before Located, which uses the
// file and unit it sets, and the builder must be finalized before Verify.
class VerifyDebugTest : public VerifyTest {
protected:
  // A function with a subprogram and one instruction located in it.
  llvm::DISubprogram *Located(llvm::DIBuilder &builder, const char *name) {
    llvm::Function *defined = F(Declare(name, Ty(0), {}));
    llvm::DISubprogram *subprogram = builder.createFunction(
        unit, name, name, file, 1, builder.createSubroutineType(builder.getOrCreateTypeArray({})),
        1, llvm::DINode::FlagZero, llvm::DISubprogram::SPFlagDefinition);
    defined->setSubprogram(subprogram);
    llvm::IRBuilder<> ir(llvm::BasicBlock::Create(Ctx(), "entry", defined));
    // The return gets a location scoped to this subprogram, so the function has an instruction
    // tied to its debug info.
    ir.SetCurrentDebugLocation(llvm::DILocation::get(Ctx(), 1, 1, subprogram));
    ir.CreateRetVoid();
    return subprogram;
  }
  void Start(llvm::DIBuilder &builder) {
    // LLVM drops debug info on loading when this flag is absent or has another version, so a
    // module with debug info should carry it.
    M(module)->addModuleFlag(llvm::Module::Warning, "Debug Info Version",
                             llvm::DEBUG_METADATA_VERSION);
    file = builder.createFile("source.z", "/src");
    unit = builder.createCompileUnit(llvm::dwarf::DW_LANG_C, file, "zelto", false, "", 0);
  }
  llvm::DIFile *file = nullptr;
  llvm::DICompileUnit *unit = nullptr;
};

TEST_F(VerifyDebugTest, VariableRetainedFromAnInnerBlockPasses) {
  llvm::DIBuilder builder(*M(module));
  Start(builder);
  llvm::DISubprogram *subprogram = Located(builder, "f");
  // The variable's direct scope is this block, not the subprogram. A check that compared only the
  // direct scope would reject it, so the scopes have to be followed upward.
  llvm::DILexicalBlock *inner = builder.createLexicalBlock(subprogram, file, 2, 1);
  // Being preserved is what puts the variable on the subprogram's retained list when the builder
  // is finalized.
  builder.createAutoVariable(inner, "v", file, 2, builder.createBasicType("int", 32, 5),
                             /*AlwaysPreserve=*/true);
  builder.finalize();
  // Makes sure there is something to check; with an empty list the test would pass for the wrong
  // reason.
  ASSERT_EQ(subprogram->getRetainedNodes().size(), 1u);

  EXPECT_EQ(Verify(), 0);
  EXPECT_TRUE(messages.empty());
}

TEST_F(VerifyDebugTest, VariableRetainedByAnotherSubprogramFails) {
  llvm::DIBuilder builder(*M(module));
  Start(builder);
  llvm::DISubprogram *first = Located(builder, "f");
  llvm::DISubprogram *second = Located(builder, "g");
  llvm::DILocalVariable *variable =
      builder.createAutoVariable(second, "v", file, 2, builder.createBasicType("int", 32, 5));
  builder.finalize();
  // Done after finalize, which fills in the retained lists itself. The variable is scoped to "g"
  // but now listed by "f".
  first->replaceRetainedNodes(llvm::MDTuple::get(Ctx(), {variable}));

  // LLVM's own verifier already rejects this, so its text is what reaches the callback.
  EXPECT_EQ(Verify(), 1);
  EXPECT_NE(Joined(messages).find("retained node does not belong to subprogram"),
            std::string::npos)
      << Joined(messages);
}

class CrossVerifyTest : public ContextTest {
protected:
  void TearDown() override {
    // The first entry is the fixture's own module, which is left to the base TearDown; destroying
    // it here too would free it twice. The others go first, while their context still exists.
    for (ZeltoModule extra : modules)
      if (extra != module)
        zelto_DestroyModule(extra);
    ContextTest::TearDown();
  }
  // A module defining the link-once ODR function "shared" and the external "plain".
  ZeltoModule PerCpuModule() {
    // The first call fills the fixture's module and later calls create new ones, so modules[0] is
    // the fixture's module.
    ZeltoModule made = modules.empty() ? module : zelto_BeginModule(context, "cpu");
    // Both functions are defined in each module under the same names. Only their linkage differs,
    // so a report on "shared" alone shows that linkage decides.
    for (auto [name, linkage] : {std::pair<const char *, int>{"shared", 5}, {"plain", 1}}) {
      ZeltoValue defined = zelto_EndFunction(
          zelto_BeginFunction(made, zelto_GetBuiltinType(context, 0), 0, name));
      ZeltoFunctionBodyBuilder body = zelto_BeginFunctionBody(defined, nullptr);
      zelto_Return(body, nullptr);
      zelto_EndFunctionBody(body);
      zelto_SetFunctionLinkage(defined, linkage);
    }
    modules.push_back(made);
    return made;
  }
  // Hides the free function of the same name and returns a non-zero value on purpose. Cases with
  // two reports show that this result does not stop the check.
  static int Collect(void *user, const char *text, size_t length) {
    static_cast<std::vector<std::string> *>(user)->emplace_back(text, length);
    return 7;
  }
  std::vector<ZeltoModule> modules;
};

TEST_F(CrossVerifyTest, LinkOnceDefinitionsAcrossIdentitiesAreReported) {
  struct Case {
    std::vector<int32_t> identities;
    size_t reports;
  };
  // The counts fit a comparison of each later module with the first. {1, 2, 1} gives one report,
  // since the third matches the first, and {1, 2, 2} gives two, although the second and third
  // agree. Comparing all pairs would give two for {1, 2, 1}.
  const Case cases[] = {
      {{1, 2}, 1}, {{1, 1}, 0}, {{1, 2, 3}, 2}, {{1, 2, 1}, 1}, {{1, 2, 2}, 2}, {{4}, 0},
  };
  // Three modules serve all the cases; each case passes as many of them, from the front, as it has
  // identities.
  for (int count = 0; count < 3; ++count)
    PerCpuModule();
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.identities.size() << " modules, second identity "
                                    << (c.identities.size() > 1 ? c.identities[1] : 0));
    std::vector<std::string> reports;
    const bool conflict = zelto_CrossVerifyModulesForDispatch(
        modules.data(), c.identities.data(), static_cast<int32_t>(c.identities.size()),
        &reports, Collect);
    EXPECT_EQ(conflict, c.reports > 0);
    // Builds the expected list by repeating one text c.reports times. The text names the function
    // but no module, so the reports of one case are identical.
    EXPECT_EQ(reports, std::vector<std::string>(
                           c.reports, "'shared' is defined LinkOnceODR across cpu modules\n"));
  }
}

TEST_F(CrossVerifyTest, NoModulesNoConflict) {
  std::vector<std::string> reports;
  // Null arrays are accepted when the count is zero.
  EXPECT_FALSE(zelto_CrossVerifyModulesForDispatch(nullptr, nullptr, 0, &reports, Collect));
  EXPECT_TRUE(reports.empty());
}

} // namespace
