/*
 * Generates, as IR in the target module, a function that maps a name to the address of an exported
 * function, or to null when the name is unknown. GenerateStaticMethodLookup renames the module
 * initializer, collects and sorts the exports, and emits a helper that compares name tails, then a
 * tree of nodes. Each node switches on one character, then calls a child node where several names
 * remain or checks the single candidate left. Grouping names into runs relies on the list being
 * sorted and free of duplicates.
 */
#include "jit_link/static_method_lookup.h"

#include "context/arithmetic.h"
#include "context/calls.h"
#include "context/constants.h"
#include "context/conversions.h"
#include "context/fatal_error.h"
#include "context/function_bodies.h"
#include "context/function_body_builder.h"
#include "context/function_cloning.h"
#include "context/function_decls.h"
#include "context/function_settings.h"
#include "context/globals.h"
#include "context/memory_access.h"

#include <llvm/ADT/STLExtras.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>

#include <map>
#include <utility>
#include <vector>

namespace zelto {
namespace {

// A character can sit at any address, so its load may promise no more than byte alignment.
constexpr uint32_t kByteAlignment = 1;

// The body builder of one generated function, with the few operations the lookup needs.
class LookupBodyBuilder {
public:
  explicit LookupBodyBuilder(llvm::Function &function)
      : body_(BeginFunctionBody(function, nullptr)) {}
  // The body ends when the builder leaves scope, so the return must be emitted before that. Copies
  // are ruled out because two builders would end the same body twice.
  ~LookupBodyBuilder() { EndFunctionBody(body_); }
  LookupBodyBuilder(const LookupBodyBuilder &) = delete;
  LookupBodyBuilder &operator=(const LookupBodyBuilder &) = delete;

  FunctionBodyBuilder &operator*() { return *body_; }
  llvm::Type *i8() { return body_->ir.getInt8Ty(); }
  llvm::Type *i32() { return body_->ir.getInt32Ty(); }
  llvm::Type *ptr() { return body_->ir.getPtrTy(); }
  llvm::Constant *null() { return ConstantZero(ptr()); }

  // Generated code keeps its changing values in stack slots, so loops and joins can load and store
  // them without phi nodes.
  llvm::AllocaInst *local(llvm::Type *type, llvm::StringRef name, llvm::Value *initial) {
    llvm::AllocaInst *slot = CreateLocalVariable(*body_, type, name, 0);
    EmitStore(*body_, slot, initial, 0, /*isVolatile=*/false);
    return slot;
  }
  llvm::Value *load(llvm::AllocaInst *local) { return LoadLocal(*body_, *local); }
  void store(llvm::AllocaInst *local, llvm::Value *value) {
    EmitStore(*body_, local, value, 0, /*isVolatile=*/false);
  }
  // The address of the character at index of the string the local points at.
  llvm::Value *characterAddress(llvm::AllocaInst *string, int64_t index) {
    llvm::Value *indices[] = {ConstantInt(i32(), index)};
    return EmitGetElementAddress(*body_, i8(), load(string), indices);
  }
  llvm::Value *character(llvm::AllocaInst *string, int64_t index = 0) {
    LoadOptions options;
    options.alignment = kByteAlignment;
    return EmitLoad(*body_, i8(), characterAddress(string, index), options);
  }
  llvm::Value *isZero(llvm::Value *character) {
    return EmitCompare(*body_, Comparison::Equal, character, ConstantInt(i8(), 0), false);
  }
  llvm::Value *call(llvm::Function &callee, llvm::ArrayRef<llvm::Value *> arguments) {
    CallBuilder *call = BeginCall(&callee, 0);
    for (llvm::Value *argument : arguments)
      AddCallArgument(*call, argument);
    return EndCall(*body_, call);
  }

private:
  FunctionBodyBuilder *body_;
};

llvm::Function *DeclareLookupFunction(llvm::Module &target, llvm::StringRef name,
                                      llvm::ArrayRef<std::pair<const char *, llvm::Type *>>
                                          parameters,
                                      int linkage) {
  llvm::Type *pointerType = llvm::PointerType::get(target.getContext(), 0);
  FunctionDeclBuilder *declaration = BeginFunction(target, pointerType, 0, name);
  for (const auto &[parameterName, type] : parameters)
    AddFunctionParameter(*declaration, type, parameterName, false, 0, 0);
  llvm::Function *function = EndFunction(declaration);
  SetFunctionLinkage(*function, linkage);
  return function;
}

// The parameter points at the part of the name not yet consumed: the root receives the whole name,
// a child the text after the characters already switched on.
llvm::Function *DeclareLookupNode(llvm::Module &target, llvm::StringRef name, int linkage) {
  llvm::Type *pointerType = llvm::PointerType::get(target.getContext(), 0);
  return DeclareLookupFunction(target, name, {{"name", pointerType}}, linkage);
}

// Returns func when the first remainingCnt characters at name equal those at hash and the
// name ends right after them; null otherwise. remainingCnt is at least 1.
llvm::Function *EmitValidateRemaining(llvm::Module &target) {
  llvm::LLVMContext &context = target.getContext();
  llvm::Type *pointerType = llvm::PointerType::get(context, 0);
  llvm::Type *int32Type = llvm::Type::getInt32Ty(context);
  llvm::Function *function = DeclareLookupFunction(
      target, kValidateRemainingName,
      {{"name", pointerType}, {"remainingCnt", int32Type}, {"hash", pointerType},
       {"func", pointerType}},
      kLinkageInternalAlt);

  LookupBodyBuilder body(*function);
  // Starts as null, so each path that reaches "end" without passing "isterm" reports no match.
  llvm::AllocaInst *matched = body.local(body.ptr(), "matched", body.null());
  llvm::AllocaInst *name = body.local(body.ptr(), "tname", LoadArgument(*body, 0));
  llvm::AllocaInst *remain = body.local(body.i32(), "remain", LoadArgument(*body, 1));
  llvm::AllocaInst *hash = body.local(body.ptr(), "thash", LoadArgument(*body, 2));
  llvm::BasicBlock *compareCharacter = CreateLabel(*body, "compchar");
  llvm::BasicBlock *advance = CreateLabel(*body, "incptrs");
  llvm::BasicBlock *allMatched = CreateLabel(*body, "endmatched");
  llvm::BasicBlock *isTerminated = CreateLabel(*body, "isterm");
  llvm::BasicBlock *end = CreateLabel(*body, "end");
  EmitGoto(*body, *compareCharacter);

  EmitLabel(*body, *compareCharacter);
  // The comparison comes before the count is tested, which is why a count of 0 is not allowed. A
  // name that is too short also stops here: its terminator differs from the expected character, so
  // nothing beyond it is read.
  llvm::Value *same = EmitCompare(*body, Comparison::Equal, body.character(name),
                                  body.character(hash), false);
  EmitGotoIfElse(*body, same, *advance, *end);

  EmitLabel(*body, *advance);
  body.store(name, body.characterAddress(name, 1));
  body.store(hash, body.characterAddress(hash, 1));
  // For a count of 3 the value left runs 2, 1, 0, and the loop ends at 0 after three equal
  // characters.
  llvm::Value *left =
      EmitSub(*body, body.load(remain), ConstantInt(body.i32(), 1), /*noWrap=*/true);
  body.store(remain, left);
  llvm::Value *done =
      EmitCompare(*body, Comparison::Equal, left, ConstantInt(body.i32(), 0), false);
  EmitGotoIfElse(*body, done, *allMatched, *compareCharacter);

  EmitLabel(*body, *allMatched);
  // The name pointer now stands just past the compared characters. With "dd" expected, "dd" ends
  // here and matches, while "dder" still has an "e" and gives null.
  EmitGotoIfElse(*body, body.isZero(body.character(name)), *isTerminated, *end);

  EmitLabel(*body, *isTerminated);
  body.store(matched, LoadArgument(*body, 3));
  EmitGoto(*body, *end);

  EmitLabel(*body, *end);
  EmitReturn(*body, body.load(matched));
  return function;
}

// Keeps the exported lookup function present when there is nothing to find, so code that calls it
// still links and receives null.
void EmitEmptyLookup(llvm::Module &target) {
  llvm::Function *root = DeclareLookupNode(target, kStaticMethodLookupName, kLinkageExport);
  LookupBodyBuilder body(*root);
  llvm::AllocaInst *result = body.local(body.ptr(), "funcPtr", body.null());
  EmitReturn(*body, body.load(result));
}

// The target's own external function of that name (a declaration is added when there is
// none). An internal function that merely has the name is renamed out of the way: internal
// names mean nothing outside the module, and the lookup must reach the exported definition.
llvm::Function *ExternalFunctionInTarget(llvm::Module &target, llvm::Function &exported) {
  if (llvm::Function *existing = target.getFunction(exported.getName())) {
    if (!existing->hasLocalLinkage())
      return existing;
    // The rename has to come before the new declaration: LLVM keeps names unique within a module,
    // so a declaration added while the name is taken would get a different one and miss the
    // export.
    existing->setName(exported.getName() + ".internal");
  }
  return CloneFunctionWithoutBodyToModule(exported, target);
}

// The character at position depth of the name; a name of that length gives its terminator.
char CharacterAt(llvm::StringRef name, size_t depth) {
  // The terminator gives a name that is a prefix of another a run of its own: at depth 3, "Get"
  // yields '\0' and "GetX" yields 'X'.
  return depth < name.size() ? name[depth] : '\0';
}

std::vector<llvm::Function *> CollectExportedFunctions(llvm::ArrayRef<llvm::Module *> modules) {
  std::vector<llvm::Function *> functions;
  for (llvm::Module *module : modules) {
    if (!module)
      continue;
    // Declarations are left out, so a function defined in one module and declared in another
    // counts once. Skipping kStaticModuleInitializerName lets several modules export an
    // initializer of that name without a clash.
    for (llvm::Function &function : *module)
      if (!function.isDeclaration() && function.hasExternalLinkage() &&
          function.hasDLLExportStorageClass() && function.hasName() &&
          function.getName() != kStaticModuleInitializerName)
        functions.push_back(&function);
  }
  // Byte order, unsigned, a proper prefix first; the same module given twice adds nothing.
  llvm::stable_sort(functions, [](const llvm::Function *a, const llvm::Function *b) {
    return a->getName() < b->getName();
  });
  // This compares pointers, not names, so two different functions with one name both stay and are
  // caught by the loop below.
  functions.erase(std::unique(functions.begin(), functions.end()), functions.end());
  // Equal names have to be refused: no character would ever tell them apart, so the recursion over
  // the nodes would not end.
  for (size_t i = 1; i < functions.size(); ++i)
    if (functions[i - 1]->getName() == functions[i]->getName())
      ReportFatalError("Function exported by two modules for static linkage: `" +
                       functions[i]->getName() + "`");
  return functions;
}

} // namespace

// Emits the node for a slice of names and, by recursion, the nodes below it. The slice must be
// sorted, non-empty, without duplicates and alike in its first depth characters. For "Add", "Age"
// and "Bar" the root switches on 'A' and 'B': 'A' calls a child over two names at depth 1, while
// 'B' has one candidate and only checks the tail "ar".
llvm::Function *EmitStaticMethodLookupNode(llvm::Module &target,
                                           llvm::ArrayRef<llvm::Function *> functions,
                                           size_t depth, llvm::Function &validateRemaining) {
  // Runs of the sorted names by their character at position depth, in the order of that
  // character as a signed byte.
  std::map<signed char, std::pair<size_t, size_t>> runs;
  // A run holds its first and last index, both inclusive. Sorting puts equal characters side by
  // side, so moving the end is enough: "Add", "Age", "Bar" at depth 0 give 'A' (0, 1) and 'B' (2,
  // 2).
  for (size_t i = 0; i < functions.size(); ++i) {
    // As a signed byte 0xC3 is -61, so cases for non-ASCII bytes come before the terminator and
    // the letters.
    auto character = static_cast<signed char>(CharacterAt(functions[i]->getName(), depth));
    auto [run, added] = runs.try_emplace(character, i, i);
    if (!added)
      run->second.second = i;
  }

  // The slice shares its first depth characters, so any member could supply the prefix. Different
  // nodes have different prefixes, which keeps their names apart.
  llvm::StringRef firstName = functions.front()->getName();
  std::string nodeName = (kStaticMethodLookupName + firstName.take_front(depth)).str();
  llvm::Function *node =
      DeclareLookupNode(target, nodeName, depth == 0 ? kLinkageExport : kLinkageInternalAlt);

  LookupBodyBuilder body(*node);
  llvm::AllocaInst *result = body.local(body.ptr(), "funcPtr", body.null());
  llvm::AllocaInst *name = body.local(body.ptr(), "tname", LoadArgument(*body, 0));
  llvm::AllocaInst *character = body.local(body.i8(), "tchar", body.character(name));
  // Moves on before the switch, so children and tail checks start at the next character. If the
  // character was the terminator, the pointer is now past the string, and the paths taken then do
  // not read through it.
  body.store(name, body.characterAddress(name, 1));
  llvm::BasicBlock *noMatch = CreateLabel(*body, "default");
  // The default block is also where the cases join: an unlisted character arrives with the result
  // still null, a case after storing its own.
  llvm::SwitchInst *switchOnCharacter =
      CreateSwitch(*body, body.load(character), *noMatch, static_cast<int>(runs.size()));

  for (const auto &[switched, run] : runs) {
    llvm::StringRef runName = functions[run.first]->getName();
    llvm::BasicBlock *label =
        CreateLabel(*body, ("case" + runName.take_front(depth + 1)).str());
    AddSwitchCase(*switchOnCharacter,
                  llvm::cast<llvm::ConstantInt>(ConstantInt(body.i8(), switched)), *label);
    EmitLabel(*body, *label);

    // Several names still share this character, so another level is needed. Both ends count, so
    // the run (0, 1) gives a slice of 2.
    if (run.second > run.first) {
      llvm::Function *child = EmitStaticMethodLookupNode(
          target, functions.slice(run.first, run.second - run.first + 1), depth + 1,
          validateRemaining);
      body.store(result, body.call(*child, {body.load(name)}));
    } else {
      // IR cannot refer to a function of another module, so the address is that of the target's
      // own function or declaration of the same name.
      llvm::Value *address =
          EmitBitCastTo(&*body, ExternalFunctionInTarget(target, *functions[run.first]),
                        body.ptr());
      // For "Bar" at depth 0 the rest is "ar". It is empty when the name ends at or right after
      // the switched character.
      llvm::StringRef rest = runName.size() > depth + 1 ? runName.drop_front(depth + 1) : "";
      if (!rest.empty()) {
        // The length travels with the text, so the helper knows where to stop comparing and then
        // tests the argument's own terminator.
        llvm::Constant *hash = CreateGlobalString(target, "hash_", rest);
        body.store(result, body.call(validateRemaining,
                                     {body.load(name),
                                      ConstantInt(body.i32(), static_cast<int64_t>(rest.size())),
                                      hash, address}));
      } else if (switched == 0) {
        // The switched character was the name's terminator: the argument ends here too.
        body.store(result, address);
      } else {
        // The name ends right after the switched character: so must the argument.
        body.store(result, EmitSelect(*body, body.isZero(body.character(name)), address,
                                      body.null()));
      }
    }
    EmitGoto(*body, *noMatch);
  }

  EmitLabel(*body, *noMatch);
  EmitReturn(*body, body.load(result));
  return node;
}

void GenerateStaticMethodLookup(llvm::ArrayRef<llvm::Module *> modules, llvm::Module &target) {
  llvm::Function *initializer = target.getFunction(kModuleInitializerName);
  if (!initializer)
    ReportFatalError(llvm::Twine("Static linkage needs the function \"") +
                     kModuleInitializerName + "\" in the target module");
  // Renaming before the collection means that a target which is also among the modules has its
  // initializer skipped there.
  initializer->setName(kStaticModuleInitializerName);

  std::vector<llvm::Function *> functions = CollectExportedFunctions(modules);
  // Comes before the nodes because they call it; it is emitted even when no function is exported.
  llvm::Function *validateRemaining = EmitValidateRemaining(target);
  // A node takes its name from its first function, so an empty list needs the separate path.
  if (functions.empty())
    EmitEmptyLookup(target);
  else
    EmitStaticMethodLookupNode(target, functions, 0, *validateRemaining);
}

} // namespace zelto
