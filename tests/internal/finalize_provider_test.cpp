// Finalisation's walk over the declarations with a provider of test operations: slot order,
// first answer wins, the finalising flag, and declarations appended during the walk.
#include "intrinsics/intrinsic_provider.h"
#include "codegen/finalize.h"
#include "codegen/target_machine.h"

#include <gtest/gtest.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>

#include <string>
#include <vector>

using namespace zelto;

namespace {

// What the operations were asked, as "slot:name" (flag clear adds "!").
std::vector<std::string> asked;

// Logs the question before the operation decides, so a refusal shows in the trace just like an
// answer. Slot 1 asked about "second" logs "1:second" with the flag set and "1:second!" with it
// clear.
void Record(int slot, const llvm::Function &declaration, bool finalising) {
  asked.push_back(std::to_string(slot) + ":" + declaration.getName().str() +
                  (finalising ? "" : "!"));
}

// Turns a declaration into the smallest valid definition, one block with a bare return, so the
// function has to return void.
void GiveBody(llvm::Function &declaration) {
  llvm::IRBuilder<> builder(
      llvm::BasicBlock::Create(declaration.getContext(), "entry", &declaration));
  builder.CreateRetVoid();
  // LLVM's verifier accepts internal linkage only on a function with a body, so this change
  // belongs together with the block created above.
  declaration.setLinkage(llvm::GlobalValue::InternalLinkage);
}

// Slot 0 refuses each time, which shows that a false answer moves the walk on to the next slot.
bool DeclinesEverything(llvm::Function &declaration, const TargetMachineRecord &, bool finalising) {
  Record(0, declaration, finalising);
  return false;
}

// Gives "first" a body that calls a new declaration "second".
bool ImplementsFirst(llvm::Function &declaration, const TargetMachineRecord &, bool finalising) {
  Record(1, declaration, finalising);
  if (declaration.getName() != "first")
    return false;
  llvm::Module &module = *declaration.getParent();
  // No "second" exists yet, so this adds it at the end of the module's function list while the
  // walk is still running. That is why its entries come after those of "unknown".
  llvm::FunctionCallee second = module.getOrInsertFunction(
      "second", llvm::FunctionType::get(llvm::Type::getVoidTy(module.getContext()), false));
  llvm::IRBuilder<> builder(
      llvm::BasicBlock::Create(declaration.getContext(), "entry", &declaration));
  builder.CreateCall(second);
  builder.CreateRetVoid();
  declaration.setLinkage(llvm::GlobalValue::InternalLinkage);
  return true;
}

// Can answer only if the walk reaches a function that did not exist when it began.
bool ImplementsSecond(llvm::Function &declaration, const TargetMachineRecord &, bool finalising) {
  Record(2, declaration, finalising);
  if (declaration.getName() != "second")
    return false;
  GiveBody(declaration);
  return true;
}

// Returns false whatever it is asked, so a declaration that gets this far stays without a body.
// Its absence from the trace of "first" and "second" shows that a true from an earlier slot ends
// the asking.
bool ImplementsEverything(llvm::Function &declaration, const TargetMachineRecord &,
                          bool finalising) {
  Record(3, declaration, finalising);
  return false;
}

} // namespace

TEST(FinalizeProviderWalk, AsksSlotsInOrderAndReachesAppendedDeclarations) {
  llvm::LLVMContext context;
  llvm::Module module("walk", context);
  llvm::FunctionType *voidType = llvm::FunctionType::get(llvm::Type::getVoidTy(context), false);
  llvm::Function::Create(voidType, llvm::GlobalValue::ExternalLinkage, "first", module);
  // Already has a body, and the expected trace holds no entry for it: the provider is asked about
  // declarations only.
  llvm::Function *user =
      llvm::Function::Create(voidType, llvm::GlobalValue::ExternalLinkage, "user", module);
  llvm::IRBuilder<>(llvm::BasicBlock::Create(context, "entry", user)).CreateRetVoid();
  llvm::Function::Create(voidType, llvm::GlobalValue::ExternalLinkage, "unknown", module);

  // The position in this list has to match the slot number each operation hands to Record.
  const IntrinsicProvider provider{
      {DeclinesEverything, ImplementsFirst, ImplementsSecond, ImplementsEverything}};
  TargetMachineRecord record;
  // The trace is shared by the whole file, so entries left from an earlier walk would break the
  // comparison.
  asked.clear();
  FinalizeModule(module, record, provider);

  const std::vector<std::string> expected = {
      "0:first",   "1:first",                             // answered by slot 1
      "0:unknown", "1:unknown", "2:unknown", "3:unknown", // nobody answers
      "0:second",  "1:second",  "2:second",               // appended by slot 1, answered by 2
  };
  // Comparing the whole vector checks the order, the questions not asked and the flag together: no
  // entry ends in "!", so finalising was true each time.
  EXPECT_EQ(asked, expected);
  EXPECT_FALSE(module.getFunction("first")->isDeclaration());
  EXPECT_FALSE(module.getFunction("second")->isDeclaration());
  EXPECT_TRUE(module.getFunction("unknown")->isDeclaration());
  // Bodies given during the walk get the attributes too.
  EXPECT_TRUE(module.getFunction("second")->hasFnAttribute("frame-pointer"));
  // verifyModule returns true when the module is broken.
  EXPECT_FALSE(llvm::verifyModule(module, &llvm::errs()));
}

// tan is left to the optimisation pipeline: finalisation's provider gives it no body.
TEST(FinalizeProviderWalk, SystemProviderLeavesThePipelinesMathAlone) {
  llvm::LLVMContext context;
  llvm::Module module("empty", context);
  llvm::Function *declaration = llvm::Function::Create(
      llvm::FunctionType::get(llvm::Type::getFloatTy(context), {llvm::Type::getFloatTy(context)},
                              false),
      llvm::GlobalValue::ExternalLinkage, "zelto.intrinsic.tan.38.f32", module);
  TargetMachineRecord record;
  FinalizeModule(module, record);
  EXPECT_TRUE(declaration->isDeclaration());
  // A function left as a declaration does not get the attribute, unlike "second" above, which was
  // given a body.
  EXPECT_FALSE(declaration->hasFnAttribute("frame-pointer"));
}
