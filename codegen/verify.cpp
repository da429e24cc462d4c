#include "codegen/verify.h"

#include "codegen/callback_streams.h"
#include "context/contained_run.h"

#include <llvm/ADT/SetVector.h>
#include <llvm/IR/Attributes.h>
#include <llvm/IR/DebugInfoMetadata.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/raw_ostream.h>

#include <optional>
#include <string>

namespace zelto {
namespace {

// The parameter attributes that change how an argument is passed, in the order they are
// compared.
constexpr llvm::Attribute::AttrKind kAbiAttributeKinds[] = {
    llvm::Attribute::StructRet, llvm::Attribute::ByVal, llvm::Attribute::InReg,
    llvm::Attribute::InAlloca};

bool HasUntypedParamAttr(const llvm::AttributeList &attributes, unsigned index,
                         llvm::Attribute::AttrKind kind) {
  llvm::Attribute attribute = attributes.getParamAttr(index, kind);
  return attribute.isValid() && !attribute.getValueAsType();
}

// The first disagreement between a direct call and its callee, if any.
std::optional<std::string> CheckCallAgainstCallee(const llvm::CallInst &call,
                                                  const llvm::Function &callee,
                                                  const llvm::Function &caller) {
  if (call.getCallingConv() != callee.getCallingConv())
    return std::string("Calling conventions did not match!");

  // The call's own attributes: CallBase's queries would also consult the callee.
  const llvm::AttributeList callAttributes = call.getAttributes();
  const llvm::AttributeList calleeAttributes = callee.getAttributes();
  for (unsigned index = 0, count = call.arg_size(); index < count; ++index) {
    for (llvm::Attribute::AttrKind kind : kAbiAttributeKinds) {
      const bool calleeHas = calleeAttributes.hasParamAttr(index, kind);
      const bool callerHas = callAttributes.hasParamAttr(index, kind);
      if (calleeHas == callerHas)
        continue;
      std::string message;
      llvm::raw_string_ostream out(message);
      out << "Callee/caller attribute ABI did not match for argument " << index
          << " and attribute " << static_cast<unsigned>(kind)
          << "!\nCallee function: " << callee.getName() << "\nCaller function: "
          << caller.getName() << "\nCallee has attribute: " << (calleeHas ? 1 : 0)
          << "\nCaller has attribute: " << (callerHas ? 1 : 0);
      return message;
    }
    for (const llvm::AttributeList *attributes : {&callAttributes, &calleeAttributes}) {
      if (HasUntypedParamAttr(*attributes, index, llvm::Attribute::StructRet))
        return std::string("Callee/caller struct-ret attribute did not have required type!");
      if (HasUntypedParamAttr(*attributes, index, llvm::Attribute::ByVal))
        return std::string("Callee/caller byval attribute did not have required type!");
    }
  }
  return std::nullopt;
}

// A variable retained by a subprogram must live in that subprogram's scope: the debug-info
// emitter otherwise places it in the wrong function.
std::optional<std::string>
CheckRetainedNodes(const llvm::Module &module,
                   const llvm::SetVector<const llvm::DISubprogram *> &subprograms) {
  for (const llvm::DISubprogram *subprogram : subprograms) {
    for (const llvm::DINode *node : subprogram->getRetainedNodes()) {
      const auto *variable = llvm::dyn_cast_or_null<llvm::DILocalVariable>(node);
      if (!variable || !variable->getScope())
        continue;
      const llvm::DISubprogram *owner = variable->getScope()->getSubprogram();
      if (owner == subprogram)
        continue;
      std::string message;
      llvm::raw_string_ostream out(message);
      out << "Debug subprogram's retained nodes existed in wrong other subprograms scope!\n";
      subprogram->print(out, &module);
      out << '\n';
      if (owner)
        owner->print(out, &module);
      out << '\n';
      return message;
    }
  }
  return std::nullopt;
}

// LLVM's verifier (and its printer) dereference the type of a type attribute without
// checking it, so a module that lacks one would crash them: such attributes are looked for
// first, on every function and call site.
std::optional<std::string> CheckTypedParamAttributes(const llvm::AttributeList &attributes) {
  for (const llvm::AttributeSet &set : attributes)
    for (const llvm::Attribute &attribute : set)
      if (attribute.isTypeAttribute() && !attribute.getValueAsType()) {
        const llvm::Attribute::AttrKind kind = attribute.getKindAsEnum();
        const std::string name = kind == llvm::Attribute::StructRet
                                     ? "struct-ret"
                                     : llvm::Attribute::getNameFromAttrKind(kind).str();
        return "Callee/caller " + name + " attribute did not have required type!";
      }
  return std::nullopt;
}

std::optional<std::string> CheckTypedAttributesBeforeVerifier(const llvm::Module &module) {
  for (const llvm::Function &function : module) {
    if (std::optional<std::string> finding = CheckTypedParamAttributes(function.getAttributes()))
      return finding;
    for (const llvm::BasicBlock &block : function)
      for (const llvm::Instruction &instruction : block)
        if (const auto *call = llvm::dyn_cast<llvm::CallBase>(&instruction))
          if (std::optional<std::string> finding =
                  CheckTypedParamAttributes(call->getAttributes()))
            return finding;
  }
  return std::nullopt;
}

std::optional<std::string> CheckModule(const llvm::Module &module) {
  llvm::SetVector<const llvm::DISubprogram *> subprograms;
  for (const llvm::Function &caller : module) {
    for (const llvm::BasicBlock &block : caller) {
      for (const llvm::Instruction &instruction : block) {
        if (const llvm::DILocation *location = instruction.getDebugLoc().get())
          if (const auto *subprogram = llvm::dyn_cast<llvm::DISubprogram>(location->getScope()))
            subprograms.insert(subprogram);

        const auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction);
        if (!call)
          continue;
        // Indirect calls and calls through a different signature are not comparable.
        const auto *callee = llvm::dyn_cast<llvm::Function>(call->getCalledOperand());
        if (!callee || callee->getFunctionType() != call->getFunctionType())
          continue;
        if (std::optional<std::string> finding = CheckCallAgainstCallee(*call, *callee, caller))
          return finding;
      }
    }
  }
  return CheckRetainedNodes(module, subprograms);
}

void Report(const std::string &message, void *user, ZeltoWriteCallback callback) {
  if (callback)
    callback(user, message.data(), message.size());
}

int32_t VerifyModuleUncontained(const llvm::Module &module, void *user,
                                ZeltoWriteCallback callback) {
  if (std::optional<std::string> finding = CheckTypedAttributesBeforeVerifier(module)) {
    Report(*finding, user, callback);
    return 1;
  }

  bool brokenDebugInfo = false;
  bool broken;
  if (callback) {
    CallbackOutputStream out(callback, user);
    broken = llvm::verifyModule(module, &out, &brokenDebugInfo);
    out.flush();
  } else {
    broken = llvm::verifyModule(module, nullptr, &brokenDebugInfo);
  }
  if (broken || brokenDebugInfo)
    return 1;

  std::optional<std::string> finding = CheckModule(module);
  if (!finding)
    return 0;
  Report(*finding, user, callback);
  return 1;
}

} // namespace

// A module read from memory may be malformed in ways LLVM's verifier does not expect; a
// failure inside it counts as a broken module.
int32_t VerifyModule(const llvm::Module &module, void *user, ZeltoWriteCallback callback) {
  int32_t result = 1;
  ContainedOutcome outcome;
  {
    // A verifier that fails inside LLVM leaves its parts behind.
    [[maybe_unused]] LeaksOfFailedWorkIgnored leaksIgnored;
    outcome = RunContained([&] { result = VerifyModuleUncontained(module, user, callback); });
  }
  if (outcome.completed())
    return result;
  Report(outcome.describe("Verification"), user, callback);
  return 1;
}

} // namespace zelto
