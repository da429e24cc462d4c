/*
 * Tells the optimizer that two pointers cannot overlap when they pass through different struct
 * members marked in the module's metadata. A query turns each pointer into an access path from its
 * root, then into a type path checked against the debug types, and compares the two paths up to
 * their first difference; whatever cannot be followed ends in MayAlias. The lookup tables hold one
 * module at a time, so Update must have run for the module before a path is built. Calls take a
 * separate route, by the memory effects of callees that carry a marker.
 */
#include "passes/mzaa_alias_analysis.h"

#include "context/debug_info_types.h"
#include "context/function_settings.h"
#include "context/types.h"

#include <llvm/Analysis/CFG.h>
#include <llvm/BinaryFormat/Dwarf.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DataLayout.h>
#include <llvm/IR/DebugInfoMetadata.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Operator.h>

#include <optional>

namespace zelto {

llvm::AnalysisKey MZAAAliasAnalysisProvider::Key;

namespace {

// ---- The type map ----

uint32_t LowBitsOfTupleConstant(const llvm::MDNode *node) {
  // Missing nodes and operands that are not integers read as 0, which the lookups treat as no
  // mark.
  if (!node || node->getNumOperands() == 0)
    return 0;
  auto *constant = llvm::mdconst::dyn_extract_or_null<llvm::ConstantInt>(node->getOperand(0));
  return constant ? static_cast<uint32_t>(constant->getValue().getZExtValue()) : 0;
}

// ---- Access paths: a pointer as root, loads, extracted fields and constant offsets ----

enum class AccessKind { Root, Dereference, Field };

// One step on the way from root to pointer. A load from p + 8 gives the root p with offset 8, then
// a dereference with offset 0: the offset stays with the step before the load.
struct AccessStep {
  const llvm::Value *value;
  AccessKind kind;
  int64_t offset = 0; // added to this step's pointer by later address computations
  unsigned fieldIndex = 0;
  llvm::Type *typeOverride = nullptr;
};

using AccessPath = llvm::SmallVector<AccessStep, 16>;

// Long chains are given up on rather than followed to the end of the stack.
constexpr unsigned kMaxDecompositionDepth = 32;

// Recurses towards the root before it appends, so the path reads from the root outwards. After
// false the path may hold some steps and must be dropped. Phis, selects and allocas are among the
// values that end in false.
bool DecomposePointer(const llvm::Value *value, const llvm::DataLayout &layout, AccessPath &path,
                      unsigned depth = 0) {
  if (depth > kMaxDecompositionDepth)
    return false;
  if (llvm::isa<llvm::GlobalVariable>(value) || llvm::isa<llvm::Argument>(value) ||
      llvm::isa<llvm::CallBase>(value)) {
    path.push_back({value, AccessKind::Root});
    return true;
  }
  if (auto *load = llvm::dyn_cast<llvm::LoadInst>(value)) {
    if (!DecomposePointer(load->getPointerOperand(), layout, path, depth + 1))
      return false;
    path.push_back({load, AccessKind::Dereference});
    return true;
  }
  if (auto *gep = llvm::dyn_cast<llvm::GEPOperator>(value)) {
    if (gep->getPointerAddressSpace() != 0 || !gep->getType()->isPointerTy())
      return false;
    // The width must be the index width, which accumulateConstantOffset demands. A variable index
    // makes it fail, and the query with it.
    llvm::APInt offset(layout.getIndexSizeInBits(0), 0);
    if (!gep->accumulateConstantOffset(layout, offset))
      return false;
    if (!DecomposePointer(gep->getPointerOperand(), layout, path, depth + 1))
      return false;
    // Offsets of chained GEPs add up on one step: 8 and then 16 on p leave p with 24.
    path.back().offset += offset.getSExtValue();
    return true;
  }
  if (auto *cast = llvm::dyn_cast<llvm::Operator>(value)) {
    // Casts add no step of their own. Integer arithmetic between ptrtoint and inttoptr matches
    // neither case and ends in false.
    const unsigned opcode = cast->getOpcode();
    if (opcode == llvm::Instruction::PtrToInt || opcode == llvm::Instruction::BitCast)
      return DecomposePointer(cast->getOperand(0), layout, path, depth + 1);
    if (opcode == llvm::Instruction::IntToPtr) {
      if (!DecomposePointer(cast->getOperand(0), layout, path, depth + 1))
        return false;
      // A pointer loaded as an integer is later matched as the pointer type it is cast to.
      path.back().typeOverride = cast->getType();
      return true;
    }
  }
  if (auto *extract = llvm::dyn_cast<llvm::ExtractValueInst>(value)) {
    if (!extract->getAggregateOperand()->getType()->isStructTy())
      return false;
    if (!DecomposePointer(extract->getAggregateOperand(), layout, path, depth + 1))
      return false;
    // Indices 1, 0 become two field steps, outermost first, each with the same extraction as its
    // value.
    for (unsigned index : extract->indices())
      path.push_back({extract, AccessKind::Field, 0, index});
    return true;
  }
  return false;
}

// ---- Type paths: the access path in the front end's terms ----

enum class TypeKind { Root, Dereference, Field, TrailingOffset };

// One step in terms of types. descended is true for a member reached by walking from an address to
// the loaded bytes, false for one extracted from a struct value; Consumed treats the two
// differently.
struct TypeStep {
  TypeKind kind;
  const llvm::Value *value = nullptr; // the root, or the load of a dereference
  llvm::StructType *structType = nullptr;
  unsigned member = 0; // the LLVM member number of a field
  bool descended = false;
  int64_t offset = 0; // trailing offsets
};

using TypePath = llvm::SmallVector<TypeStep, 16>;

bool IsTag(const llvm::DIType *type, unsigned tag) { return type && type->getTag() == tag; }

// Gives no value for an absent or non-constant size or offset, so that an unknown one never equals
// a known one.
std::optional<uint64_t> ConstantBits(const llvm::Metadata *bits) {
  if (auto *constant = llvm::mdconst::dyn_extract_or_null<llvm::ConstantInt>(bits))
    return constant->getZExtValue();
  return std::nullopt;
}

// The debug type of the value of a root. A global is an address: its debug type describes
// the memory it points to, which the caller learns through pointsToDebugType.
const llvm::DIType *RootDebugType(const llvm::Value *root, bool &pointsToDebugType) {
  pointsToDebugType = false;
  if (auto *global = llvm::dyn_cast<llvm::GlobalVariable>(root)) {
    llvm::SmallVector<llvm::DIGlobalVariableExpression *, 1> attachments;
    global->getDebugInfo(attachments);
    for (llvm::DIGlobalVariableExpression *attachment : attachments) {
      const llvm::DIGlobalVariable *variable = attachment->getVariable();
      // An expression places the variable somewhere inside the global, not at its start.
      const llvm::DIExpression *expression = attachment->getExpression();
      if (!variable || !variable->getType() || (expression && expression->getNumElements()))
        continue;
      pointsToDebugType = true;
      return variable->getType();
    }
    return nullptr;
  }
  auto typeArrayOf = [](const llvm::Function *function) -> llvm::DITypeRefArray {
    const llvm::DISubprogram *subprogram = function ? function->getSubprogram() : nullptr;
    const llvm::DISubroutineType *type = subprogram ? subprogram->getType() : nullptr;
    return type ? type->getTypeArray() : llvm::DITypeRefArray(nullptr);
  };
  if (auto *argument = llvm::dyn_cast<llvm::Argument>(root)) {
    const llvm::Function *function = argument->getParent();
    llvm::DITypeRefArray types = typeArrayOf(function);
    // A parameter list of another length (a hidden parameter, say) would give every
    // parameter the debug type of a neighbour.
    if (!types || types.size() != function->arg_size() + 1)
      return nullptr;
    // Entry 0 is the return type, so a function of 3 parameters needs 4 entries and argument 0
    // reads entry 1.
    return types[argument->getArgNo() + 1];
  }
  if (auto *call = llvm::dyn_cast<llvm::CallBase>(root)) {
    llvm::DITypeRefArray types = typeArrayOf(call->getCalledFunction());
    return types && types.size() > 0 ? types[0] : nullptr;
  }
  return nullptr;
}

// Follows an access path with current as the debug type of the value reached so far, and gives up
// on the first step it cannot match. The constructor dereferences the tables' data layout, so it
// must be set by then.
class TypePathBuilder {
public:
  explicit TypePathBuilder(const ZeltoTypeMap &map)
      : map(map), layout(*map.tables->dataLayout) {}

  bool Build(const AccessPath &access, TypePath &path) {
    bool pointsTo = false;
    current = RootDebugType(access.front().value, pointsTo);
    implicitPointer = pointsTo;
    if (!current)
      return false;
    path.push_back({TypeKind::Root, access.front().value});
    // A dereference takes the offset of the step before it, because that was added to the pointer
    // the load reads from.
    for (size_t i = 1; i < access.size(); ++i) {
      const AccessStep &step = access[i];
      const bool ok = step.kind == AccessKind::Field
                          ? Field(step, path)
                          : step.kind == AccessKind::Dereference &&
                                Dereference(step, access[i - 1].offset, path);
      if (!ok)
        return false;
    }
    // No load follows this offset to give it a type, so it stays a plain number for alias to
    // compare.
    if (access.back().offset != 0)
      path.push_back({TypeKind::TrailingOffset, nullptr, nullptr, 0, false,
                      access.back().offset});
    return true;
  }

private:
  // The LLVM struct the front end paired with a debug struct.
  llvm::StructType *MappedStruct(const llvm::DIType *type) const {
    if (!IsTag(type, llvm::dwarf::DW_TAG_structure_type))
      return nullptr;
    auto found = map.tables->debugTypeToType.find(type);
    if (found == map.tables->debugTypeToType.end())
      return nullptr;
    auto *structType = llvm::dyn_cast<llvm::StructType>(found->second);
    return structType && structType->isSized() ? structType : nullptr;
  }

  // The debug member that describes LLVM member number index of the struct: the one data
  // member of that member's offset and size. Inheritance entries and static members have no
  // place in the layout; a list that describes the member twice, or not at all, gives none.
  const llvm::DIDerivedType *DebugMember(const llvm::DIType *composite,
                                         llvm::StructType *structType, unsigned index) const {
    auto *debugStruct = llvm::dyn_cast<llvm::DICompositeType>(composite);
    if (!debugStruct)
      return nullptr;
    // Matching goes by place, not by order or name: member 1 of {i32, i64}, with the i64 aligned
    // to 8 bytes, needs a debug member at bit 64 of size 64.
    const llvm::StructLayout *structLayout = layout.getStructLayout(structType);
    const uint64_t offsetBits = structLayout->getElementOffsetInBits(index);
    const uint64_t sizeBits = layout.getTypeSizeInBits(structType->getElementType(index));
    const llvm::DIDerivedType *found = nullptr;
    for (const llvm::Metadata *element : debugStruct->getElements()) {
      auto *member = llvm::dyn_cast_or_null<llvm::DIDerivedType>(element);
      if (!member || member->getTag() != llvm::dwarf::DW_TAG_member || member->isStaticMember())
        continue;
      if (ConstantBits(member->getRawOffsetInBits()) != offsetBits ||
          ConstantBits(member->getRawSizeInBits()) != sizeBits)
        continue;
      if (found)
        return nullptr;
      found = member;
    }
    return found;
  }

  bool Enter(const llvm::DIType *type) {
    current = type;
    return current != nullptr;
  }

  // A field taken out of a struct value.
  bool Field(const AccessStep &step, TypePath &path) {
    llvm::StructType *structType = MappedStruct(current);
    if (!structType || structType != ExtractedFrom(step))
      return false;
    const llvm::DIDerivedType *member = DebugMember(current, structType, step.fieldIndex);
    if (!member)
      return false;
    path.push_back({TypeKind::Field, nullptr, structType, step.fieldIndex, false});
    return Enter(member->getBaseType());
  }

  // The LLVM struct type a field step of an extraction indexes into: the extraction's
  // indices walk down from its aggregate's type.
  llvm::StructType *ExtractedFrom(const AccessStep &step) {
    // The first field step of an extraction starts from its aggregate, later ones from the member
    // reached before. Each call advances fieldType, so there must be one call per step, in order:
    // with indices 1, 0 the second sees the type of member 1.
    if (fieldOf != step.value) {
      fieldOf = step.value;
      fieldType = llvm::cast<llvm::ExtractValueInst>(step.value)->getAggregateOperand()->getType();
    }
    auto *structType = llvm::dyn_cast<llvm::StructType>(fieldType);
    if (!structType || step.fieldIndex >= structType->getNumElements())
      return nullptr;
    fieldType = structType->getElementType(step.fieldIndex);
    return structType;
  }

  // A load from the pointer of the previous step, at byteOffset from it.
  bool Dereference(const AccessStep &step, int64_t byteOffset, TypePath &path) {
    // The debug type of a global describes the memory already, so its first load skips the pointer
    // check. Later loads must find a pointer and move to its pointee.
    if (implicitPointer) {
      implicitPointer = false;
    } else {
      if (!IsTag(current, llvm::dwarf::DW_TAG_pointer_type))
        return false;
      if (!Enter(llvm::cast<llvm::DIDerivedType>(current)->getBaseType()))
        return false;
    }
    std::optional<uint64_t> sizeBits = ConstantBits(current->getRawSizeInBits());
    // A negative offset turns into a huge number and fails the size test. A size of 192 bits
    // admits offsets 0 to 23.
    uint64_t offset = static_cast<uint64_t>(byteOffset);
    if (!sizeBits || offset >= *sizeBits / 8)
      return false;
    llvm::Type *loaded =
        step.typeOverride ? step.typeOverride : step.value->getType();
    // Descends until the debug type matches what is loaded. In {i64, {i32, i32}} an i32 loaded at
    // offset 12 enters member 1 at 8, leaving 4, then member 1 of the inner struct at 4, leaving
    // 0.
    for (;;) {
      // A pointer matches by kind alone, since typeToDebugType has one debug type per LLVM type
      // and cannot tell pointees apart.
      const bool currentIsPointer = IsTag(current, llvm::dwarf::DW_TAG_pointer_type);
      if (!currentIsPointer) {
        auto found = map.tables->typeToDebugType.find(loaded);
        if (found != map.tables->typeToDebugType.end() && found->second == current)
          break;
      } else if (loaded->isPointerTy()) {
        break;
      }
      llvm::StructType *structType = MappedStruct(current);
      if (!structType)
        return false;
      const llvm::StructLayout *structLayout = layout.getStructLayout(structType);
      if (offset >= structLayout->getSizeInBytes())
        return false;
      const unsigned index = structLayout->getElementContainingOffset(offset);
      const uint64_t start = structLayout->getElementOffset(index);
      // Padding after a member belongs to no member.
      if (offset - start >= layout.getTypeStoreSize(structType->getElementType(index)))
        return false;
      const llvm::DIDerivedType *member = DebugMember(current, structType, index);
      if (!member)
        return false;
      path.push_back({TypeKind::Field, nullptr, structType, index, true});
      if (!Enter(member->getBaseType()))
        return false;
      offset -= start;
    }
    // The load reads the described value from its start, not bytes out of its middle.
    if (offset != 0)
      return false;
    path.push_back({TypeKind::Dereference, step.value});
    return true;
  }

  const ZeltoTypeMap &map;
  const llvm::DataLayout &layout;
  const llvm::DIType *current = nullptr;
  bool implicitPointer = false;
  const llvm::Value *fieldOf = nullptr;
  llvm::Type *fieldType = nullptr;
};

// ---- Comparing type paths ----

enum class StepComparison { Same, MayAlias, NoAlias };

bool NotInCycle(const llvm::Instruction &instruction) {
  llvm::BasicBlock *block = const_cast<llvm::BasicBlock *>(instruction.getParent());
  // Starts from the successors, since a block trivially reaches itself. The search answers true
  // when it is unsure, so a false result here does not prove a cycle.
  llvm::SmallVector<llvm::BasicBlock *, 4> successors(llvm::successors(block));
  return successors.empty() ||
         !llvm::isPotentiallyReachableFromMany(successors, block, nullptr, nullptr, nullptr);
}

// One value, and the same dynamic instance of it also when the query compares iterations.
bool SameValue(const llvm::Value *a, const llvm::Value *b, const llvm::AAQueryInfo &info) {
  if (a != b)
    return false;
  if (!info.MayBeCrossIteration)
    return true;
  // Across iterations one SSA value can stand for two results. Arguments and globals keep theirs
  // for the whole call, and so does an instruction that runs at most once, as in the entry block.
  auto *instruction = llvm::dyn_cast<llvm::Instruction>(a);
  return !instruction || instruction->getParent()->isEntryBlock() || NotInCycle(*instruction);
}

class TypePathComparison {
public:
  TypePathComparison(const ZeltoTypeMap &map, const llvm::AAQueryInfo &info)
      : map(map), info(info) {}

  // False also covers the unknown. The first step where the paths part decides, and from there
  // both rests must be Consumed, or the members' marks say nothing about the memory finally
  // reached.
  bool NoAlias(const TypePath &a, const TypePath &b) const {
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
      switch (Compare(a[i], b[i])) {
      case StepComparison::Same:
        continue;
      case StepComparison::MayAlias:
        return false;
      case StepComparison::NoAlias:
        return Consumed(a, i) && Consumed(b, i);
      }
    }
    if (a.size() == b.size())
      return false; // the same place
    // One path ends where the other goes on, as with p and a pointer loaded from a member of the
    // struct at p. They are apart when that struct has its flag set and the rest is Consumed; a
    // plain dereference as the next step proves nothing.
    const TypePath &longer = a.size() > b.size() ? a : b;
    const TypeStep &next = longer[common];
    return next.kind == TypeKind::Field && map.StructFlag(next.structType) &&
           Consumed(longer, common);
  }

private:
  StepComparison Compare(const TypeStep &x, const TypeStep &y) const {
    if (x.kind != y.kind)
      return StepComparison::MayAlias;
    switch (x.kind) {
    case TypeKind::Root:
    case TypeKind::Dereference:
      // The same object only when it is the same pointer: two loads of one place may read
      // two different pointers.
      return SameValue(x.value, y.value, info) ? StepComparison::Same : StepComparison::MayAlias;
    case TypeKind::Field:
      if (x.structType != y.structType)
        return StepComparison::MayAlias;
      if (x.member == y.member)
        return StepComparison::Same;
      // One unmarked member is enough for MayAlias: values 1 and 2 tell the members apart, 1 and 0
      // do not.
      return map.MemberValue(x.structType, x.member) != 0 &&
                     map.MemberValue(y.structType, y.member) != 0
                 ? StepComparison::NoAlias
                 : StepComparison::MayAlias;
    // alias removes these before it compares, so this case only completes the switch.
    case TypeKind::TrailingOffset:
      break;
    }
    return StepComparison::MayAlias;
  }

  // Whether the rest of a path from position k stays inside the memory owned by the member
  // it starts with: one dereference past a member, a further one only past members of value 2.
  bool Consumed(const TypePath &path, size_t k) const {
    // mode says whether a dereference may come next, and which fields may: descended ones while it
    // is true, extracted ones while it is false. A descended first member thus grants one
    // dereference, an extracted one none until a member of value 2 is met.
    bool mode = path[k].descended;
    bool lastWasTwo = false;
    for (size_t i = k; i < path.size(); ++i) {
      const TypeStep &step = path[i];
      if (step.kind == TypeKind::Field) {
        if (step.descended != mode)
          return false;
        lastWasTwo = map.MemberValue(step.structType, step.member) == 2;
        if (lastWasTwo)
          mode = true;
      } else if (step.kind == TypeKind::Dereference) {
        if (!mode)
          return false;
        // A descended member of value 1 followed by two dereferences fails at the second, as the
        // first sets mode to false. With value 2 both pass, and a third in a row fails.
        mode = lastWasTwo;
        lastWasTwo = false;
      } else {
        return false;
      }
    }
    return true;
  }

  const ZeltoTypeMap &map;
  const llvm::AAQueryInfo &info;
};

bool BuildTypePathOf(const llvm::Value *pointer, const ZeltoTypeMap &map, TypePath &path) {
  AccessPath access;
  return DecomposePointer(pointer, *map.tables->dataLayout, access) &&
         TypePathBuilder(map).Build(access, path);
}

// Removes the offset so that the paths compare by their types and values alone. Build adds no step
// for 0, so 0 and no step mean the same.
int64_t TakeTrailingOffset(TypePath &path) {
  if (path.empty() || path.back().kind != TypeKind::TrailingOffset)
    return 0;
  const int64_t offset = path.back().offset;
  path.pop_back();
  return offset;
}

const llvm::Function *SpmdCallee(const llvm::CallBase *call) {
  const llvm::Function *callee = call->getCalledFunction();
  return callee && callee->hasMetadata(kSpmdMetaName) ? callee : nullptr;
}

} // namespace

void ZeltoTypeMap::Update(const llvm::Module &module) {
  Tables &t = *tables;
  // The module's address decides, so repeated calls return at once; the metadata has to be in
  // place before the first.
  if (t.module == &module)
    return;
  t.structFieldValues.clear();
  t.debugTypeToType.clear();
  t.typeToDebugType.clear();
  t.module = &module;
  t.dataLayout = &module.getDataLayout();

  llvm::LLVMContext &context = module.getContext();
  for (const llvm::NamedMDNode &node : module.named_metadata()) {
    llvm::StringRef name = node.getName();
    if (!name.consume_front(kStructAliasMetaPrefix) || name.empty())
      continue;
    llvm::StructType *structType = llvm::StructType::getTypeByName(context, name);
    if (!structType)
      continue;
    llvm::SmallVector<uint32_t, 8> &values = t.structFieldValues[structType];
    // Entry 0 is the struct's flag and entry k + 1 belongs to member k; MemberValue and StructFlag
    // depend on this order.
    values.assign(node.getNumOperands(), 0);
    for (unsigned k = 0; k < node.getNumOperands(); ++k)
      values[k] = LowBitsOfTupleConstant(node.getOperand(k));
  }
  if (const llvm::NamedMDNode *pairs = module.getNamedMetadata(kTypeMapMetaName)) {
    for (const llvm::MDNode *pair : pairs->operands()) {
      if (pair->getNumOperands() < 2)
        continue;
      auto *constant = llvm::dyn_cast_or_null<llvm::ConstantAsMetadata>(pair->getOperand(0));
      auto *debugType = llvm::dyn_cast_or_null<llvm::DIType>(pair->getOperand(1));
      if (!constant || !debugType)
        continue;
      // The constant serves as a carrier for its type. A later pair with the same key replaces the
      // earlier one, separately in each direction.
      llvm::Type *type = constant->getValue()->getType();
      t.debugTypeToType[debugType] = type;
      t.typeToDebugType[type] = debugType;
    }
  }
}

uint32_t ZeltoTypeMap::MemberValue(llvm::StructType *structType, unsigned member) const {
  auto found = tables->structFieldValues.find(structType);
  // With entries 1, 0, 2, member 1 reads 2 and member 2 is past the end. Unknown structs and
  // members read 0, which stops Compare from separating them.
  if (found == tables->structFieldValues.end() || member + 1 >= found->second.size())
    return 0;
  return found->second[member + 1];
}

bool ZeltoTypeMap::StructFlag(llvm::StructType *structType) const {
  auto found = tables->structFieldValues.find(structType);
  return found != tables->structFieldValues.end() && !found->second.empty() &&
         found->second[0] != 0;
}

llvm::AliasResult MZAAAliasResult::alias(const llvm::MemoryLocation &a,
                                         const llvm::MemoryLocation &b, llvm::AAQueryInfo &info,
                                         const llvm::Instruction *) {
  // Tables rebuilt for another module say nothing about this one.
  if (!typeMap.Describes(*builtFor))
    return llvm::AliasResult::MayAlias;
  TypePath pathA, pathB;
  if (!BuildTypePathOf(a.Ptr, typeMap, pathA) || !BuildTypePathOf(b.Ptr, typeMap, pathB))
    return llvm::AliasResult::MayAlias;
  // Unequal tails, such as 8 and 0, end in MayAlias; equal ones leave the paths to decide. Only
  // the low 32 bits count, and the sizes of the locations play no part.
  if (static_cast<uint32_t>(TakeTrailingOffset(pathA)) !=
      static_cast<uint32_t>(TakeTrailingOffset(pathB)))
    return llvm::AliasResult::MayAlias;
  return TypePathComparison(typeMap, info).NoAlias(pathA, pathB) ? llvm::AliasResult::NoAlias
                                                                 : llvm::AliasResult::MayAlias;
}

llvm::ModRefInfo MZAAAliasResult::getModRefInfo(const llvm::CallBase *call,
                                                const llvm::MemoryLocation &,
                                                llvm::AAQueryInfo &) {
  // The effects cover the callee as a whole, whatever the location. ModRef for other calls means
  // that nothing is known here.
  if (const llvm::Function *callee = SpmdCallee(call))
    return callee->getMemoryEffects().getModRef();
  return llvm::ModRefInfo::ModRef;
}

llvm::ModRefInfo MZAAAliasResult::getModRefInfo(const llvm::CallBase *first,
                                                const llvm::CallBase *second,
                                                llvm::AAQueryInfo &) {
  llvm::ModRefInfo result = llvm::ModRefInfo::ModRef;
  if (const llvm::Function *callee = SpmdCallee(first))
    result &= callee->getMemoryEffects().getModRef();
  // The result says what the first call does to memory the second uses, so the second matters only
  // when it uses none.
  if (const llvm::Function *callee = SpmdCallee(second))
    if (callee->getMemoryEffects().doesNotAccessMemory())
      result = llvm::ModRefInfo::NoModRef;
  return result;
}

bool MZAAAliasResult::invalidate(llvm::Function &function, const llvm::PreservedAnalyses &,
                                 llvm::FunctionAnalysisManager::Invalidator &) {
  const llvm::Module &module = *function.getParent();
  // Brings the tables back to this module in case another one replaced them, as alias would
  // otherwise answer MayAlias throughout. The preserved set is ignored: only a result built for
  // another module is dropped.
  typeMap.Update(module);
  return builtFor != &module;
}

MZAAAliasResult MZAAAliasAnalysisProvider::run(llvm::Function &function,
                                               llvm::FunctionAnalysisManager &) {
  typeMap.Update(*function.getParent());
  return MZAAAliasResult(typeMap, *function.getParent());
}

} // namespace zelto
