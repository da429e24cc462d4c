// Field-sensitive no-alias answers from the front end's struct alias values ("mzaa.<struct>")
// and its pairing of IR types with debug types ("zelto.typemap").
//
// What the answers rely on, as the front end promises it for a struct made by
// zelto_CreateStruct:
// - a member with a non-zero alias value owns the memory reached through its pointers (the
//   member itself, or the pointer members of a struct-typed member): no other member with a
//   non-zero value of the same struct object reaches any of it, at any time;
// - alias value 2 extends that ownership one level further, to the memory reached through the
//   pointers stored in the owned memory;
// - the struct flag: memory reached through the members' pointers is never reached through a
//   pointer to the struct object (its own memory or its neighbours' in an array).
// The answers are about whole objects, as BasicAA asks about the bases of its address
// computations. Pointers are related to those members through the debug types of function
// parameters, call results and globals, and through the type map, which must describe the
// memory faithfully. Everything the analysis cannot follow is "may alias".
#pragma once

#include <llvm/ADT/DenseMap.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/Analysis/AliasAnalysis.h>
#include <llvm/IR/PassManager.h>

#include <cstdint>
#include <memory>

namespace llvm {
class DataLayout;
class Metadata;
class Module;
class StructType;
class Type;
} // namespace llvm

namespace zelto {

// The front end's type knowledge of one module. The tables are shared by the analysis and
// every result it made, so a rebuild for another module is seen by all of them.
struct ZeltoTypeMap {
  using FieldValueTable = llvm::DenseMap<llvm::StructType *, llvm::SmallVector<uint32_t, 8>>;
  using DebugTypeTable = llvm::DenseMap<const llvm::Metadata *, llvm::Type *>;
  using TypeTable = llvm::DenseMap<llvm::Type *, const llvm::Metadata *>;

  struct Tables {
    // Element 0 of a struct's list is its flag, element n + 1 the alias value of member n.
    FieldValueTable structFieldValues;
    DebugTypeTable debugTypeToType;
    TypeTable typeToDebugType;
    const llvm::Module *module = nullptr; // the module the tables describe
    const llvm::DataLayout *dataLayout = nullptr;
  };
  std::shared_ptr<Tables> tables = std::make_shared<Tables>();

  // Rebuilds the tables unless they already describe this module.
  void Update(const llvm::Module &module);
  bool Describes(const llvm::Module &module) const { return tables->module == &module; }

  // 0 for a struct without alias values and for a member past its list.
  uint32_t MemberValue(llvm::StructType *structType, unsigned member) const;
  bool StructFlag(llvm::StructType *structType) const;
};

class MZAAAliasResult : public llvm::AAResultBase {
public:
  MZAAAliasResult(const ZeltoTypeMap &typeMap, const llvm::Module &module)
      : typeMap(typeMap), builtFor(&module) {}

  // No-alias or may-alias, from the two pointers alone (sizes do not matter: a no-alias
  // answer holds for the whole objects the pointers reach).
  llvm::AliasResult alias(const llvm::MemoryLocation &a, const llvm::MemoryLocation &b,
                          llvm::AAQueryInfo &info, const llvm::Instruction *context);
  // Calls of "zelto.spmd" functions touch at most what their own memory effects allow; all
  // other calls are left to the rest of the chain.
  llvm::ModRefInfo getModRefInfo(const llvm::CallBase *call, const llvm::MemoryLocation &location,
                                 llvm::AAQueryInfo &info);
  llvm::ModRefInfo getModRefInfo(const llvm::CallBase *first, const llvm::CallBase *second,
                                 llvm::AAQueryInfo &info);

  // Brings the shared tables up to date; true when the function is of another module.
  bool invalidate(llvm::Function &function, const llvm::PreservedAnalyses &preserved,
                  llvm::FunctionAnalysisManager::Invalidator &invalidator);

private:
  ZeltoTypeMap typeMap;
  const llvm::Module *builtFor;
};

class MZAAAliasAnalysisProvider : public llvm::AnalysisInfoMixin<MZAAAliasAnalysisProvider> {
public:
  using Result = MZAAAliasResult;
  MZAAAliasResult run(llvm::Function &function, llvm::FunctionAnalysisManager &analyses);
  static llvm::StringRef name() { return "MZAAAliasAnalysisProvider"; }

private:
  friend llvm::AnalysisInfoMixin<MZAAAliasAnalysisProvider>;
  static llvm::AnalysisKey Key;
  ZeltoTypeMap typeMap;
};

} // namespace zelto
