#include "codegen/bitcode_screening.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/Bitcode/BitcodeReader.h>
#include <llvm/Bitcode/LLVMBitCodes.h>
#include <llvm/Bitstream/BitstreamReader.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/Support/Error.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace zelto {
namespace {

namespace bitc = llvm::bitc;

// The reader's own blocks nest four deep at most.
constexpr unsigned kMaxBlockNesting = 16;
constexpr uint64_t kFunctionAttributeIndex = 0xFFFFFFFFu;
constexpr uint64_t kMaxVectorLanes = 1u << 16;

// What the screen needs to know of a type of the type table.
enum class TypeKind : uint8_t { Other, Void, Integer, Array, Vector, Struct, Function };
struct TypeEntry {
  TypeKind kind = TypeKind::Other;
  uint64_t element = 0; // arrays and vectors: the element's type ID; functions: the result's
  uint64_t bits = 0;    // integers: the width; functions: the parameter count
};

// What a value number stands for, as far as the screen follows them.
enum class ValueKind : uint8_t { Global, Constant, Argument, Instruction };
struct ValueEntry {
  ValueKind kind;
  uint64_t type = 0; // constants: their type ID
};

// Whether an instruction record of a function body defines a value (calls: by their type).
enum class Defines { Nothing, Value, ByCallType, Unknown };
Defines InstructionDefines(unsigned code) {
  switch (code) {
  case bitc::FUNC_CODE_INST_RET:
  case bitc::FUNC_CODE_INST_BR:
  case bitc::FUNC_CODE_INST_SWITCH:
  case bitc::FUNC_CODE_INST_UNREACHABLE:
  case bitc::FUNC_CODE_INST_STORE_OLD:
  case bitc::FUNC_CODE_INST_INDIRECTBR:
  case bitc::FUNC_CODE_INST_FENCE:
  case bitc::FUNC_CODE_INST_RESUME:
  case bitc::FUNC_CODE_INST_STOREATOMIC_OLD:
  case bitc::FUNC_CODE_INST_STORE:
  case bitc::FUNC_CODE_INST_STOREATOMIC:
  case bitc::FUNC_CODE_INST_CLEANUPRET:
  case bitc::FUNC_CODE_INST_CATCHRET:
  // Records that are not instructions.
  case bitc::FUNC_CODE_DECLAREBLOCKS:
  case bitc::FUNC_CODE_DEBUG_LOC_AGAIN:
  case bitc::FUNC_CODE_DEBUG_LOC:
  case bitc::FUNC_CODE_OPERAND_BUNDLE:
  case bitc::FUNC_CODE_BLOCKADDR_USERS:
  case bitc::FUNC_CODE_DEBUG_RECORD_VALUE:
  case bitc::FUNC_CODE_DEBUG_RECORD_DECLARE:
  case bitc::FUNC_CODE_DEBUG_RECORD_ASSIGN:
  case bitc::FUNC_CODE_DEBUG_RECORD_VALUE_SIMPLE:
  case bitc::FUNC_CODE_DEBUG_RECORD_LABEL:
  case bitc::FUNC_CODE_DEBUG_RECORD_DECLARE_VALUE:
    return Defines::Nothing;
  case bitc::FUNC_CODE_INST_CALL:
  case bitc::FUNC_CODE_INST_INVOKE:
    return Defines::ByCallType;
  case bitc::FUNC_CODE_INST_BINOP:
  case bitc::FUNC_CODE_INST_CAST:
  case bitc::FUNC_CODE_INST_GEP_OLD:
  case bitc::FUNC_CODE_INST_SELECT:
  case bitc::FUNC_CODE_INST_EXTRACTELT:
  case bitc::FUNC_CODE_INST_INSERTELT:
  case bitc::FUNC_CODE_INST_SHUFFLEVEC:
  case bitc::FUNC_CODE_INST_CMP:
  case bitc::FUNC_CODE_INST_PHI:
  case bitc::FUNC_CODE_INST_ALLOCA:
  case bitc::FUNC_CODE_INST_LOAD:
  case bitc::FUNC_CODE_INST_VAARG:
  case bitc::FUNC_CODE_INST_EXTRACTVAL:
  case bitc::FUNC_CODE_INST_INSERTVAL:
  case bitc::FUNC_CODE_INST_CMP2:
  case bitc::FUNC_CODE_INST_VSELECT:
  case bitc::FUNC_CODE_INST_INBOUNDS_GEP_OLD:
  case bitc::FUNC_CODE_INST_CMPXCHG_OLD:
  case bitc::FUNC_CODE_INST_ATOMICRMW_OLD:
  case bitc::FUNC_CODE_INST_LANDINGPAD_OLD:
  case bitc::FUNC_CODE_INST_LOADATOMIC:
  case bitc::FUNC_CODE_INST_GEP:
  case bitc::FUNC_CODE_INST_CMPXCHG:
  case bitc::FUNC_CODE_INST_LANDINGPAD:
  case bitc::FUNC_CODE_INST_CATCHPAD:
  case bitc::FUNC_CODE_INST_CLEANUPPAD:
  case bitc::FUNC_CODE_INST_CATCHSWITCH:
  case bitc::FUNC_CODE_INST_UNOP:
  case bitc::FUNC_CODE_INST_FREEZE:
  case bitc::FUNC_CODE_INST_ATOMICRMW:
    return Defines::Value;
  default:
    return Defines::Unknown; // callbr, and codes the reader refuses
  }
}

// One pass over the bitstream in the reader's order, refusing records whose declared
// sizes, offsets or types LLVM's reader would use without checking. Everything the reader
// checks itself is left to it.
class BitcodeScreen {
public:
  explicit BitcodeScreen(llvm::ArrayRef<uint8_t> stream) : cursor_(stream) {}

  std::string run() {
    if (llvm::Error error = screenStream())
      return "Invalid bitcode: " + llvm::toString(std::move(error));
    if (std::optional<std::string> problem = checkAttributeIndices())
      return "Invalid bitcode: " + *problem;
    return "";
  }

private:
  llvm::Error fail(const llvm::Twine &message) {
    return llvm::createStringError(llvm::inconvertibleErrorCode(), message);
  }

  llvm::Error screenStream() {
    for (unsigned byte : {'B', 'C'}) {
      llvm::Expected<llvm::SimpleBitstreamCursor::word_t> read = cursor_.Read(8);
      if (!read)
        return read.takeError();
      if (*read != byte)
        return fail("not a bitcode stream");
    }
    for (unsigned nibble : {0x0u, 0xCu, 0xEu, 0xDu}) {
      llvm::Expected<llvm::SimpleBitstreamCursor::word_t> read = cursor_.Read(4);
      if (!read)
        return read.takeError();
      if (*read != nibble)
        return fail("not a bitcode stream");
    }
    // As the reader: a client may leave padding after the last module.
    while (cursor_.getCurrentByteNo() + 8 < cursor_.getBitcodeBytes().size()) {
      const uint64_t position = cursor_.GetCurrentBitNo();
      llvm::Expected<llvm::BitstreamEntry> entry = cursor_.advance();
      if (!entry)
        return entry.takeError();
      switch (entry->Kind) {
      case llvm::BitstreamEntry::SubBlock:
        if (llvm::Error error = screenBlock(entry->ID, 1, ~0u, position))
          return error;
        break;
      case llvm::BitstreamEntry::Record:
        if (llvm::Error error = cursor_.skipRecord(entry->ID).takeError())
          return error;
        break;
      default:
        return fail("malformed top-level block");
      }
    }
    return llvm::Error::success();
  }

  // The blocks the reader enters; it skips every other block by its length.
  static bool ReaderEnters(unsigned id) {
    switch (id) {
    case bitc::MODULE_BLOCK_ID:
    case bitc::PARAMATTR_BLOCK_ID:
    case bitc::PARAMATTR_GROUP_BLOCK_ID:
    case bitc::TYPE_BLOCK_ID_NEW:
    case bitc::CONSTANTS_BLOCK_ID:
    case bitc::FUNCTION_BLOCK_ID:
    case bitc::VALUE_SYMTAB_BLOCK_ID:
    case bitc::STRTAB_BLOCK_ID:
      return true;
    default:
      return false;
    }
  }

  struct BlockState {
    unsigned id = 0;
    unsigned parent = 0;
    uint64_t records = 0;
    // Type table.
    std::optional<uint64_t> declaredTypes;
    uint64_t definedTypes = 0;
    // Function body.
    uint64_t declaredBlocks = 0;
    // Constants: the reader starts each constants block at i32.
    TypeEntry currentConstantType{TypeKind::Integer, 0, 32};
    uint64_t currentConstantTypeId = ~0ull; // the reader's own i32 until a SETTYPE
  };

  llvm::Error screenBlock(unsigned id, unsigned depth, unsigned parent, uint64_t position) {
    if (depth > kMaxBlockNesting)
      return fail("blocks nested too deeply");
    if (id == bitc::BLOCKINFO_BLOCK_ID) {
      auto info = cursor_.ReadBlockInfoBlock();
      if (!info)
        return info.takeError();
      if (!*info)
        return fail("malformed block info");
      blockInfo_ = std::move(**info);
      cursor_.setBlockInfo(&blockInfo_);
      return llvm::Error::success();
    }
    if (!ReaderEnters(id))
      return cursor_.SkipBlock();
    if (llvm::Error error = cursor_.EnterSubBlock(id))
      return error;
    if (id == bitc::MODULE_BLOCK_ID)
      beginModule();
    if (id == bitc::FUNCTION_BLOCK_ID && parent == bitc::MODULE_BLOCK_ID)
      beginBody(position);

    BlockState state;
    state.id = id;
    state.parent = parent;
    llvm::SmallVector<uint64_t, 64> record;
    while (true) {
      const uint64_t entryPosition = cursor_.GetCurrentBitNo();
      llvm::Expected<llvm::BitstreamEntry> entry = cursor_.advance();
      if (!entry)
        return entry.takeError();
      switch (entry->Kind) {
      case llvm::BitstreamEntry::Error:
        return fail("malformed block");
      case llvm::BitstreamEntry::EndBlock:
        return endBlock(state);
      case llvm::BitstreamEntry::SubBlock:
        if (llvm::Error error = screenBlock(entry->ID, depth + 1, id, entryPosition))
          return error;
        continue;
      case llvm::BitstreamEntry::Record:
        break;
      }
      record.clear();
      llvm::StringRef blob;
      llvm::Expected<unsigned> code = cursor_.readRecord(entry->ID, record, &blob);
      if (!code)
        return code.takeError();
      ++state.records;
      if (llvm::Error error = screenRecord(state, *code, record, blob))
        return error;
    }
  }

  llvm::Error endBlock(const BlockState &state) {
    switch (state.id) {
    case bitc::TYPE_BLOCK_ID_NEW:
      // The reader sizes its type list by the declared count before reading any type.
      if (state.declaredTypes && *state.declaredTypes > state.definedTypes)
        return fail("the type table declares " + llvm::Twine(*state.declaredTypes) +
                    " types but defines " + llvm::Twine(state.definedTypes));
      break;
    case bitc::FUNCTION_BLOCK_ID:
      // Every block ends in an instruction; the reader creates the blocks up front.
      if (state.declaredBlocks > state.records)
        return fail("a function declares " + llvm::Twine(state.declaredBlocks) +
                    " blocks but has " + llvm::Twine(state.records) + " records");
      break;
    case bitc::MODULE_BLOCK_ID:
      if (llvm::Error error = checkBodies())
        return error;
      modules_.push_back(currentModule_);
      break;
    default:
      break;
    }
    return llvm::Error::success();
  }

  llvm::Error screenRecord(BlockState &state, unsigned code,
                           llvm::ArrayRef<uint64_t> record, llvm::StringRef blob) {
    switch (state.id) {
    case bitc::TYPE_BLOCK_ID_NEW:
      return screenTypeRecord(state, code, record);
    case bitc::PARAMATTR_GROUP_BLOCK_ID:
      if (code == bitc::PARAMATTR_GRP_CODE_ENTRY)
        return screenAttributeGroup(record);
      return llvm::Error::success();
    case bitc::PARAMATTR_BLOCK_ID:
      // The old form pairs a parameter index with its attributes.
      if (code == bitc::PARAMATTR_CODE_ENTRY_OLD)
        for (size_t i = 0; i + 1 < record.size(); i += 2)
          noteAttributeIndex(record[i]);
      return llvm::Error::success();
    case bitc::CONSTANTS_BLOCK_ID:
      if (code != bitc::CST_CODE_SETTYPE)
        defineValue(state.parent, {ValueKind::Constant, state.currentConstantTypeId});
      return screenConstant(state, code, record);
    case bitc::FUNCTION_BLOCK_ID:
      if (code == bitc::FUNC_CODE_DECLAREBLOCKS && !record.empty())
        state.declaredBlocks = record[0];
      currentModule_.maxInstructionOperands =
          std::max<uint64_t>(currentModule_.maxInstructionOperands, record.size());
      if (state.parent == bitc::MODULE_BLOCK_ID)
        screenInstruction(code, record);
      return llvm::Error::success();
    case bitc::VALUE_SYMTAB_BLOCK_ID:
      if (state.parent == bitc::MODULE_BLOCK_ID && code == bitc::VST_CODE_FNENTRY &&
          record.size() >= 2)
        currentModule_.bodyOffsets.push_back({record[0], record[1]});
      return llvm::Error::success();
    case bitc::MODULE_BLOCK_ID:
      return screenModuleRecord(code, record);
    case bitc::STRTAB_BLOCK_ID:
      if (code == bitc::STRTAB_BLOB)
        return checkStringTableUses(blob.size());
      return llvm::Error::success();
    default:
      return llvm::Error::success();
    }
  }

  // ---- Types ----

  TypeEntry TypeOf(uint64_t id) const {
    // A reference past the types defined so far can only name a struct defined later.
    return id < types_.size() ? types_[id] : TypeEntry{TypeKind::Struct, 0, 0};
  }

  llvm::Error screenTypeRecord(BlockState &state, unsigned code,
                               llvm::ArrayRef<uint64_t> record) {
    TypeEntry entry;
    switch (code) {
    case bitc::TYPE_CODE_NUMENTRY:
      if (!record.empty())
        state.declaredTypes = record[0];
      return llvm::Error::success();
    case bitc::TYPE_CODE_STRUCT_NAME:
      return llvm::Error::success(); // names the next struct, defines nothing
    case bitc::TYPE_CODE_VOID:
      entry.kind = TypeKind::Void;
      break;
    case bitc::TYPE_CODE_INTEGER:
      entry.kind = TypeKind::Integer;
      entry.bits = record.empty() ? 0 : record[0];
      break;
    case bitc::TYPE_CODE_ARRAY:
    case bitc::TYPE_CODE_VECTOR:
      entry.kind = code == bitc::TYPE_CODE_ARRAY ? TypeKind::Array : TypeKind::Vector;
      entry.element = record.size() > 1 ? record[1] : 0;
      // LLVM keeps a vector's lanes one by one in many places (a shuffle's mask, for
      // one): a lane count no target has is refused rather than allocated.
      if (code == bitc::TYPE_CODE_VECTOR && !record.empty() && record[0] > kMaxVectorLanes)
        return fail("a vector type of " + llvm::Twine(record[0]) + " lanes (at most " +
                    llvm::Twine(kMaxVectorLanes) + ")");
      break;
    case bitc::TYPE_CODE_STRUCT_ANON:
    case bitc::TYPE_CODE_STRUCT_NAMED:
    case bitc::TYPE_CODE_OPAQUE:
      entry.kind = TypeKind::Struct;
      break;
    case bitc::TYPE_CODE_FUNCTION:
    case bitc::TYPE_CODE_FUNCTION_OLD: {
      entry.kind = TypeKind::Function;
      const size_t fixed = code == bitc::TYPE_CODE_FUNCTION ? 2 : 3;
      if (record.size() >= fixed) {
        entry.element = record[fixed - 1];
        entry.bits = record.size() - fixed;
        currentModule_.maxParameters = std::max(currentModule_.maxParameters, entry.bits);
      }
      break;
    }
    default:
      break;
    }
    types_.push_back(entry);
    ++state.definedTypes;
    return llvm::Error::success();
  }

  // ---- Attribute groups ----

  void noteAttributeIndex(uint64_t index) {
    if (index != kFunctionAttributeIndex)
      currentModule_.maxAttributeIndex = std::max(currentModule_.maxAttributeIndex, index);
  }

  // A range of an integer attribute: [bit width, lower, upper], wide bounds as a word count
  // (lower in the low half, upper in the high half) and the words.
  llvm::Error screenConstantRange(llvm::ArrayRef<uint64_t> record, size_t &at,
                                  uint64_t bitWidth) {
    if (bitWidth == 0 || bitWidth > llvm::IntegerType::MAX_INT_BITS)
      return fail("a constant range of " + llvm::Twine(bitWidth) + " bits");
    if (at + 2 > record.size())
      return fail("a truncated constant range");
    if (bitWidth <= 64) {
      at += 2;
      return llvm::Error::success();
    }
    const uint64_t lowerWords = record[at] & 0xFFFFFFFFu;
    const uint64_t upperWords = record[at] >> 32;
    ++at;
    if (lowerWords + upperWords > record.size() - at)
      return fail("a truncated wide constant range");
    at += lowerWords + upperWords;
    return llvm::Error::success();
  }

  // [group id, index, attributes...]; the reader walks the attributes trusting their
  // encoding.
  llvm::Error screenAttributeGroup(llvm::ArrayRef<uint64_t> record) {
    if (record.size() < 3)
      return llvm::Error::success(); // the reader refuses it
    noteAttributeIndex(record[1]);
    size_t at = 2;
    auto needs = [&](size_t count) { return at + count <= record.size(); };
    while (at < record.size()) {
      switch (record[at++]) {
      case 0: // enum attribute: kind
      case 5: // type attribute without a type: kind
        if (!needs(1))
          return fail("a truncated attribute");
        at += 1;
        break;
      case 1: // integer attribute: kind, value
        if (!needs(2))
          return fail("a truncated attribute");
        at += 2;
        break;
      case 6: // type attribute: kind, type
        if (!needs(2))
          return fail("a truncated attribute");
        // The reader looks the type up in the type table read so far (LLVM's writer puts
        // the table first) and keeps a type it cannot find as no type at all.
        if (record[at + 1] >= types_.size())
          return fail("an attribute of type " + llvm::Twine(record[at + 1]) +
                      ", which the type table does not define");
        at += 2;
        break;
      case 3:   // string attribute: kind text, 0
      case 4: { // and its value text, 0
        const unsigned texts = record[at - 1] == 4 ? 2 : 1;
        for (unsigned text = 0; text < texts; ++text) {
          while (at < record.size() && record[at] != 0)
            ++at;
          if (at == record.size())
            return fail("an unterminated string attribute");
          ++at;
        }
        break;
      }
      case 7: // constant range: kind, bit width, range
        if (!needs(2))
          return fail("a truncated attribute");
        at += 2;
        if (llvm::Error error = screenConstantRange(record, at, record[at - 1]))
          return error;
        break;
      case 8: { // constant range list: kind, count, bit width, ranges
        if (!needs(3))
          return fail("a truncated attribute");
        const uint64_t count = record[at + 1];
        const uint64_t bitWidth = record[at + 2];
        at += 3;
        if (count > record.size())
          return fail("a constant range list longer than its record");
        for (uint64_t range = 0; range < count; ++range)
          if (llvm::Error error = screenConstantRange(record, at, bitWidth))
            return error;
        break;
      }
      default:
        return llvm::Error::success(); // the reader refuses it
      }
    }
    return llvm::Error::success();
  }

  // The reader builds each attribute list with a slot for every index up to the one given.
  // An index names a parameter of a function type or an argument of a call: past both it
  // is no index at all.
  std::optional<std::string> checkAttributeIndices() const {
    for (const ModuleState &module : modules_) {
      const uint64_t arguments = std::max(module.maxParameters, module.maxInstructionOperands);
      if (module.maxAttributeIndex > arguments + 1)
        return "an attribute for argument " + std::to_string(module.maxAttributeIndex) +
               " where no function or call has more than " + std::to_string(arguments);
    }
    return std::nullopt;
  }

  // ---- Constants ----

  llvm::Error screenConstant(BlockState &state, unsigned code, llvm::ArrayRef<uint64_t> record) {
    const TypeEntry &type = state.currentConstantType;
    switch (code) {
    case bitc::CST_CODE_SETTYPE:
      if (!record.empty()) {
        state.currentConstantType = TypeOf(record[0]);
        state.currentConstantTypeId = record[0];
      }
      return llvm::Error::success();
    case bitc::CST_CODE_STRING:
    case bitc::CST_CODE_CSTRING:
    case bitc::CST_CODE_DATA: {
      // The reader takes the current type for an array (or, for data, a vector) without
      // checking.
      const bool sequence = type.kind == TypeKind::Array ||
                            (code == bitc::CST_CODE_DATA && type.kind == TypeKind::Vector);
      if (!sequence)
        return fail("constant data of a type that is not an array or vector");
      return llvm::Error::success();
    }
    case bitc::CST_CODE_CE_GEP_WITH_INRANGE: {
      // [pointee type, flags, bit width, range, operands...]
      if (record.size() < 3)
        return llvm::Error::success();
      size_t at = 3;
      return screenConstantRange(record, at, record[2]);
    }
    default:
      return llvm::Error::success();
    }
  }

  // ---- Function bodies ----

  // What one body's values are, in the reader's numbering after the module's values:
  // followed only while every record's effect on the numbering is known.
  struct BodyState {
    uint64_t position = 0; // of the block, in bits
    bool followed = true;
    std::vector<ValueEntry> values;
    std::optional<std::string> finding;
  };

  // The reader gives the bodies to the functions with bodies by the offsets of the value
  // symbol table, and LLVM's writer writes them in the functions' order: the screen takes
  // that order and confirms it from the offsets at the end of the module.
  void beginBody(uint64_t position) {
    ModuleState &module = currentModule_;
    BodyState body;
    body.position = position;
    const size_t index = module.bodies.size();
    body.followed = module.relativeValueIds && index < module.definedFunctions.size();
    if (body.followed) {
      const TypeEntry type = TypeOf(module.definedFunctions[index].second);
      if (type.kind != TypeKind::Function || type.bits > (1u << 20))
        body.followed = false;
      else
        body.values.assign(type.bits, ValueEntry{ValueKind::Argument});
    }
    module.bodies.push_back(std::move(body));
  }

  BodyState *CurrentBody() {
    return currentModule_.bodies.empty() ? nullptr : &currentModule_.bodies.back();
  }

  void defineValue(unsigned constantsParent, ValueEntry entry) {
    if (constantsParent == bitc::MODULE_BLOCK_ID)
      moduleValues_.push_back(entry);
    else if (BodyState *body = CurrentBody(); body && body->followed)
      body->values.push_back(entry);
  }

  // The value a (relative) operand names, or nothing when the body is not followed.
  std::optional<ValueEntry> Operand(const BodyState &body, uint64_t field, bool &forward) const {
    const uint64_t next = moduleValues_.size() + body.values.size();
    const uint64_t number = static_cast<uint32_t>(next - field);
    forward = number >= next;
    if (forward)
      return std::nullopt;
    if (number < moduleValues_.size())
      return moduleValues_[number];
    return body.values[number - moduleValues_.size()];
  }

  void screenInstruction(unsigned code, llvm::ArrayRef<uint64_t> record) {
    BodyState *body = CurrentBody();
    if (!body || !body->followed)
      return;
    if (code == bitc::FUNC_CODE_INST_SHUFFLEVEC && !body->finding)
      body->finding = CheckShuffleMask(*body, record);
    bool definesValue = false;
    switch (InstructionDefines(code)) {
    case Defines::Nothing:
      break;
    case Defines::Value:
      definesValue = true;
      break;
    case Defines::ByCallType: {
      // call: [attributes, cc, fast-math flags?, function type?, callee, ...]
      // invoke: [attributes, cc, normal, unwind, function type?, callee, ...]
      const bool call = code == bitc::FUNC_CODE_INST_CALL;
      if (record.size() < (call ? 2u : 4u)) {
        body->followed = false;
        return;
      }
      const uint64_t cc = record[1];
      size_t at = call ? 2 : 4;
      if (call && ((cc >> bitc::CALL_FMF) & 1))
        ++at;
      const bool explicitType = call ? (cc >> bitc::CALL_EXPLICIT_TYPE) & 1 : (cc >> 13) & 1;
      const TypeEntry type = explicitType && at < record.size() ? TypeOf(record[at])
                                                                : TypeEntry{};
      if (type.kind != TypeKind::Function) {
        body->followed = false;
        return;
      }
      definesValue = TypeOf(type.element).kind != TypeKind::Void;
      break;
    }
    case Defines::Unknown:
      body->followed = false;
      return;
    }
    if (definesValue)
      body->values.push_back({ValueKind::Instruction});
  }

  // shufflevector: [vector (and its type when a forward reference), vector, mask (and
  // type)]. The reader reads the mask as a constant vector without checking either: any
  // other value makes it read lanes that are not there.
  std::optional<std::string> CheckShuffleMask(const BodyState &body,
                                              llvm::ArrayRef<uint64_t> record) const {
    size_t at = 0;
    bool forward = false;
    if (at >= record.size())
      return std::nullopt;
    Operand(body, record[at++], forward);
    if (forward)
      ++at; // its type
    ++at;   // the second vector, of the first one's type
    if (at >= record.size())
      return std::nullopt; // the reader refuses it
    std::optional<ValueEntry> mask = Operand(body, record[at], forward);
    if (mask && mask->kind == ValueKind::Constant && TypeOf(mask->type).kind == TypeKind::Vector)
      return std::nullopt;
    return std::string("a shufflevector whose mask is not a constant vector");
  }

  // The findings of the bodies count where the screen numbered them as the reader does:
  // when the value symbol table puts every body at the offset of its function in order.
  llvm::Error checkBodies() {
    ModuleState &module = currentModule_;
    bool anyFinding = false;
    for (const BodyState &body : module.bodies)
      anyFinding |= body.finding.has_value();
    if (!anyFinding)
      return llvm::Error::success();
    if (module.bodies.size() != module.definedFunctions.size())
      return llvm::Error::success();
    std::optional<int64_t> delta;
    for (size_t index = 0; index < module.bodies.size(); ++index) {
      const uint64_t value = module.definedFunctions[index].first;
      auto offset = std::find_if(module.bodyOffsets.begin(), module.bodyOffsets.end(),
                                 [&](const auto &entry) { return entry.first == value; });
      if (offset == module.bodyOffsets.end())
        return llvm::Error::success();
      const int64_t here = static_cast<int64_t>(offset->second * 32) -
                           static_cast<int64_t>(module.bodies[index].position);
      if (delta && *delta != here)
        return llvm::Error::success();
      delta = here;
    }
    for (const BodyState &body : module.bodies)
      if (body.finding)
        return fail(*body.finding);
    return llvm::Error::success();
  }

  // ---- Module records and the string table ----

  struct ModuleState {
    bool usesStringTable = false;
    uint64_t maxParameters = 0;
    uint64_t maxInstructionOperands = 0; // a call's arguments, vararg ones included
    uint64_t maxAttributeIndex = 0;
    // Ranges into the string table that follows the module: (offset, size).
    std::vector<std::pair<uint64_t, uint64_t>> stringTableRanges;
    bool relativeValueIds = false;
    // Functions with a body, in record order: (value number, type ID).
    std::vector<std::pair<uint64_t, uint64_t>> definedFunctions;
    // The value symbol table's body offsets: (value number, offset in words).
    std::vector<std::pair<uint64_t, uint64_t>> bodyOffsets;
    // The bodies in stream order.
    std::vector<BodyState> bodies;
  };

  void beginModule() {
    currentModule_ = ModuleState();
    types_.clear();
    moduleValues_.clear();
  }

  llvm::Error screenModuleRecord(unsigned code, llvm::ArrayRef<uint64_t> record) {
    ModuleState &module = currentModule_;
    switch (code) {
    case bitc::MODULE_CODE_VERSION:
      if (!record.empty()) {
        module.usesStringTable = record[0] >= 2;
        module.relativeValueIds = record[0] >= 1;
      }
      return llvm::Error::success();
    case bitc::MODULE_CODE_GLOBALVAR:
    case bitc::MODULE_CODE_FUNCTION:
    case bitc::MODULE_CODE_ALIAS:
    case bitc::MODULE_CODE_ALIAS_OLD:
    case bitc::MODULE_CODE_IFUNC:
    case bitc::MODULE_CODE_COMDAT:
      break;
    default:
      return llvm::Error::success();
    }
    llvm::ArrayRef<uint64_t> fields = record;
    if (module.usesStringTable) {
      if (record.size() < 2)
        return llvm::Error::success(); // the reader refuses it
      module.stringTableRanges.push_back({record[0], record[1]});
      fields = record.drop_front(2);
    }
    if (code != bitc::MODULE_CODE_COMDAT) {
      if (code == bitc::MODULE_CODE_FUNCTION && fields.size() > 2 && fields[2] == 0)
        module.definedFunctions.push_back({moduleValues_.size(), fields[0]});
      moduleValues_.push_back({ValueKind::Global});
    }
    // A global variable's partition name: fields 14 and 15, read from the string table
    // without checking (an empty table when the module uses none).
    if (code == bitc::MODULE_CODE_GLOBALVAR && fields.size() > 15)
      module.stringTableRanges.push_back({fields[14], fields[15]});
    return llvm::Error::success();
  }

  // Offsets and sizes are checked with a sum that cannot wrap, as the reader's can.
  llvm::Error checkStringTableUses(uint64_t tableSize) {
    for (ModuleState &module : modules_) {
      for (const auto &[offset, size] : module.stringTableRanges)
        if (offset > tableSize || size > tableSize - offset)
          return fail("a name outside the string table");
      module.stringTableRanges.clear();
    }
    return llvm::Error::success();
  }

  llvm::Error checkModulesWithoutStringTable() {
    for (const ModuleState &module : modules_)
      for (const auto &[offset, size] : module.stringTableRanges)
        if (offset != 0 || size != 0)
          return fail("a name outside the string table");
    return llvm::Error::success();
  }

public:
  std::string finish(std::string problem) {
    if (problem.empty())
      if (llvm::Error error = checkModulesWithoutStringTable())
        return "Invalid bitcode: " + llvm::toString(std::move(error));
    return problem;
  }

private:
  llvm::BitstreamCursor cursor_;
  llvm::BitstreamBlockInfo blockInfo_;
  std::vector<TypeEntry> types_;
  std::vector<ValueEntry> moduleValues_;
  ModuleState currentModule_;
  std::vector<ModuleState> modules_;
};

} // namespace

std::string ScreenBitcode(llvm::StringRef bytes) {
  const auto *begin = reinterpret_cast<const unsigned char *>(bytes.begin());
  const auto *end = reinterpret_cast<const unsigned char *>(bytes.end());
  // The reader's own first checks, in its order.
  if (bytes.size() & 3)
    return "Invalid bitcode signature";
  if (llvm::isBitcodeWrapper(begin, end) && llvm::SkipBitcodeWrapperHeader(begin, end, true))
    return "Invalid bitcode wrapper header";
  BitcodeScreen screen(llvm::ArrayRef<uint8_t>(begin, end));
  return screen.finish(screen.run());
}

} // namespace zelto
