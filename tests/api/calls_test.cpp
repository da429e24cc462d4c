// Calls: direct and indirect calls, tail-call kinds, return ranges and attribute copying.
#include "api/body_builder_fixture.h"

#include <llvm/IR/Attributes.h>
#include <llvm/IR/CallingConv.h>

#include <optional>
#include <utility>

using namespace zelto_test;

namespace {

// Builds small callers around a call and inspects the resulting LLVM call instruction. A call is
// begun on the open body, given its arguments and then ended, which yields its value; options such
// as a return range go in between. Begin opens the caller's body and Return closes it, after which
// Arg no longer loads an argument but gives the LLVM argument itself, so the checks can compare
// against it. The instructions belong to the module and can be inspected after the body has ended.
class Calls : public BodyBuilderTest {
protected:
  // An i32 (i32) callee; the caller has the same signature so that every tail kind,
  // musttail included, verifies.
  ZeltoValue MakeCallee(int extension = 2 /* zeroext */) {
    // The tests use extension 2 for zeroext, 1 for signext and 0 for neither.
    ZeltoFunctionDeclBuilder decl = zelto_BeginFunction(module, I32(), 0, "callee");
    zelto_AddFunctionParameter(decl, I32(), "x", false, extension, 0);
    return zelto_EndFunction(decl);
  }
  // Needs an open body whose first argument fits the callee, and closes that body. The call's
  // value is returned at once because LLVM accepts a musttail call only when the return follows it
  // directly.
  llvm::CallInst *CallAndReturn(ZeltoValue callee, int tailKind) {
    ZeltoCallBuilder call = zelto_BeginCall(body, callee, tailKind);
    zelto_AddCallArgument(body, call, Arg(0));
    ZeltoValue result = zelto_EndCall(body, call);
    Return(result);
    return llvm::cast<llvm::CallInst>(V(result));
  }
};

// The call's own attribute list (CallBase's queries also look at the callee).
llvm::AttributeList Own(const llvm::CallInst *call) { return call->getAttributes(); }

TEST_F(Calls, DirectCallTakesCalleeConventionAndParameterAttributes) {
  ZeltoValue callee = MakeCallee();
  zelto_SetFunctionLinkage(callee, 2); // internal fastcc
  ASSERT_EQ(F(callee)->getCallingConv(), llvm::CallingConv::Fast);
  // LLVM's verifier rejects an internal function without a body, so the callee gets one that
  // returns its argument. Begin then makes the caller the current function.
  function = callee;
  BeginBody(callee);
  Return(Arg(0));
  Begin(I32(), {I32()});
  llvm::CallInst *call = CallAndReturn(callee, 0);

  EXPECT_EQ(call->getCalledFunction(), F(callee));
  EXPECT_EQ(call->getCallingConv(), llvm::CallingConv::Fast);
  EXPECT_TRUE(Own(call).hasParamAttr(0, llvm::Attribute::ZExt));
  EXPECT_FALSE(Own(call).hasRetAttr(llvm::Attribute::NoAlias));
  EXPECT_EQ(call->getArgOperand(0), V(Arg(0)));
  EXPECT_TRUE(call->getName().empty());
  EXPECT_MODULE_VALID(module);
}

TEST_F(Calls, NoAliasReturnOfTheCalleeMarksTheCall) {
  ZeltoValue allocator = Declare("allocate", Ptr(), {I64()});
  zelto_SetFunctionAttribute(allocator, 6); // noalias return
  ZeltoValue plain = Declare("plain", Ptr(), {I64()});
  Begin(Ptr(), {I64()});
  ZeltoValue result = nullptr;
  // Both calls go into one body, and the last result is the one returned. The plain callee shows
  // that noalias comes from the callee's attribute and not from the pointer return type.
  for (ZeltoValue callee : {allocator, plain}) {
    ZeltoCallBuilder call = zelto_BeginCall(body, callee, 0);
    zelto_AddCallArgument(body, call, Arg(0));
    result = zelto_EndCall(body, call);
    auto *instruction = llvm::cast<llvm::CallInst>(V(result));
    EXPECT_EQ(Own(instruction).hasRetAttr(llvm::Attribute::NoAlias), callee == allocator);
    EXPECT_EQ(instruction->getCallingConv(), llvm::CallingConv::C);
  }
  Return(result);
  EXPECT_MODULE_VALID(module);
}

TEST_F(Calls, TailCallKinds) {
  // The codes 4 and -1 lie outside the known kinds and give the same result as 0.
  const std::pair<int, llvm::CallInst::TailCallKind> cases[] = {
      {0, llvm::CallInst::TCK_None},     {1, llvm::CallInst::TCK_NoTail},
      {2, llvm::CallInst::TCK_Tail},     {3, llvm::CallInst::TCK_MustTail},
      {4, llvm::CallInst::TCK_None},     {-1, llvm::CallInst::TCK_None},
  };
  // musttail needs the caller's ABI attributes to match: no zeroext here.
  ZeltoValue callee = MakeCallee(0);
  for (auto [kind, expected] : cases) {
    std::string name = "caller" + std::to_string(kind);
    Begin(I32(), {I32()}, name.c_str());
    llvm::CallInst *call = CallAndReturn(callee, kind);
    EXPECT_EQ(call->getTailCallKind(), expected) << "kind " << kind;
  }
  EXPECT_MODULE_VALID(module);
}

TEST_F(Calls, IndirectCallUsesTheGivenFunctionType) {
  // A named variable, because the parameter list is passed by address.
  ZeltoType i32 = I32();
  ZeltoType signature = zelto_NewFunctionType(i32, &i32, 1);
  Begin(I32(), {Ptr(), I32()});
  // The callee is a pointer argument, which carries no function type of its own, so the signature
  // has to come from the caller of the API.
  ZeltoCallBuilder call = zelto_BeginIndirectCall(body, Arg(0), signature, 2);
  zelto_AddCallArgument(body, call, Arg(1));
  ZeltoValue result = zelto_EndCall(body, call);
  Return(result);

  auto *instruction = llvm::cast<llvm::CallInst>(V(result));
  EXPECT_EQ(instruction->getFunctionType(), T(signature));
  EXPECT_EQ(instruction->getCalledOperand(), V(Arg(0)));
  EXPECT_EQ(instruction->getTailCallKind(), llvm::CallInst::TCK_Tail);
  EXPECT_MODULE_VALID(module);
}

TEST_F(Calls, IndirectCallOfAFunctionWithoutFunctionTypeUsesItsSignature) {
  ZeltoValue callee = MakeCallee();
  Begin(I32(), {I32()});
  // A pointer type in place of the signature: the function's own type is used.
  ZeltoCallBuilder call = zelto_BeginIndirectCall(body, callee, Ptr(), 0);
  zelto_AddCallArgument(body, call, Arg(0));
  ZeltoValue result = zelto_EndCall(body, call);
  Return(result);
  EXPECT_EQ(llvm::cast<llvm::CallInst>(V(result))->getFunctionType(), F(callee)->getFunctionType());
  EXPECT_MODULE_VALID(module);
}

using CallsDeathTest = Calls;

// The callee is again a plain pointer argument, so unlike in the test above there is no function
// whose own type could be used. EXPECT_DEATH runs the statement in a child process; here the body
// stays open and TearDown ends it.
TEST_F(CallsDeathTest, IndirectCallWithoutAnySignatureIsFatal) {
  Begin(I32(), {Ptr(), I32()});
  EXPECT_DEATH(
      {
        ZeltoCallBuilder call = zelto_BeginIndirectCall(body, Arg(0), nullptr, 0);
        zelto_AddCallArgument(body, call, Arg(1));
        zelto_EndCall(body, call);
      },
      "LLVM ERROR: zelto_BeginIndirectCall needs a function type for an indirect call");
}

TEST_F(Calls, ReturnRangeBecomesRangeMetadata) {
  struct Case {
    uint32_t constantType; // builtin code of low and high
    // Both bounds are inclusive, while LLVM's range metadata excludes its end: 0 and 9 become {0,
    // 10}.
    int64_t low, high;
    std::optional<std::pair<int64_t, int64_t>> expected; // {low, exclusive end} in i32
  };
  // In the fourth case the end is 2^32 + 8 in i64, of which the low 32 bits are 8. In the third,
  // -1 + 1 gives 0, equal to low, and range metadata may not have equal ends.
  const Case cases[] = {
      {11, 0, 9, std::make_pair(0, 10)},
      {11, -5, 5, std::make_pair(-5, 6)},
      {11, 0, -1, std::nullopt},               // high + 1 wraps onto low: no range
      {12, 0, (int64_t(1) << 32) + 7, std::make_pair(0, 8)}, // i64 bounds truncated
      {10, 0, 9, std::nullopt},                // i16 bounds on an i32 result: not attached
  };
  ZeltoValue callee = MakeCallee();
  int index = 0;
  for (const Case &c : cases) {
    std::string name = "caller" + std::to_string(index++);
    Begin(I32(), {I32()}, name.c_str());
    ZeltoCallBuilder call = zelto_BeginCall(body, callee, 0);
    zelto_AddCallArgument(body, call, Arg(0));
    // The range has to be added while the call is still being built.
    zelto_AddReturnIntRangeAssumptionToCall(body, call, Int(Ty(c.constantType), c.low),
                                            Int(Ty(c.constantType), c.high));
    ZeltoValue result = zelto_EndCall(body, call);
    Return(result);

    llvm::MDNode *range = llvm::cast<llvm::CallInst>(V(result))->getMetadata(
        llvm::LLVMContext::MD_range);
    if (!c.expected) {
      EXPECT_EQ(range, nullptr) << c.low << ".." << c.high;
      continue;
    }
    ASSERT_NE(range, nullptr) << c.low << ".." << c.high;
    ASSERT_EQ(range->getNumOperands(), 2u);
    auto *low = llvm::mdconst::extract<llvm::ConstantInt>(range->getOperand(0));
    auto *end = llvm::mdconst::extract<llvm::ConstantInt>(range->getOperand(1));
    EXPECT_TRUE(low->getType()->isIntegerTy(32));
    // Read as signed, so that the -5 of the second case compares as -5 and not as 4294967291.
    EXPECT_EQ(low->getSExtValue(), c.expected->first);
    EXPECT_EQ(end->getSExtValue(), c.expected->second);
  }
  EXPECT_MODULE_VALID(module);
}

TEST_F(Calls, CopyFunctionAttributesReplacesTheCallsAttributes) {
  ZeltoValue callee = MakeCallee();
  ZeltoFunctionDeclBuilder decl = zelto_BeginFunction(module, I32(), 0, "source");
  zelto_AddFunctionParameter(decl, I32(), "x", false, /*signext*/ 1, 0);
  ZeltoValue source = zelto_EndFunction(decl);
  zelto_SetFunctionAttribute(source, 0); // noinline
  zelto_SetFunctionAttribute(source, 8); // cold
  llvm::Function *from = F(source);
  Begin(I32(), {I32()});
  llvm::CallInst *call = CallAndReturn(callee, 0);
  // Makes sure there is a zeroext to lose; otherwise its absence after the copy would prove
  // nothing.
  ASSERT_TRUE(Own(call).hasParamAttr(0, llvm::Attribute::ZExt));

  zelto_CopyFunctionAttributesToCall(source, H(call));
  // The whole list is compared, so attributes merged with the call's old ones would fail here.
  EXPECT_EQ(Own(call), from->getAttributes());
  EXPECT_FALSE(Own(call).hasParamAttr(0, llvm::Attribute::ZExt));
  EXPECT_TRUE(Own(call).hasParamAttr(0, llvm::Attribute::SExt));
  EXPECT_TRUE(Own(call).hasFnAttr(llvm::Attribute::NoInline));
  EXPECT_MODULE_VALID(module);
}

} // namespace
