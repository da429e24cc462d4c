/*
 * Builds a module through the zelto C interface with one small function per selected instance and
 * input choice, plus an exported dispatcher that calls them by index. BuildCaseModule picks the
 * instances and has CaseBuilder define each case, which gathers arguments from the input block or
 * from constants, requests the row by name and stores the result. The order in which cases are
 * defined is the order of the dispatch table, so it fixes the index a caller passes. A row whose
 * request gives null still gets a function, which keeps later indices in place, and is listed in
 * unbuilt.
 */
#include "emulated_case_module.h"

#include <cstring>

namespace zelto_test {
namespace {

// Type codes as zelto_GetBuiltinType takes them, in the same numbering as EmulatedKind::code. The
// bare 9 and 10 below are the one- and two-byte integer lanes, and 13 and 14 the four- and
// eight-byte floating ones.
constexpr uint32_t kVoidCode = 0, kInt32Code = 11, kInt64Code = 12, kPointerCode = 17;
constexpr int kLinkageExport = 0, kLinkageInternal = 6;

class CaseBuilder {
public:
  CaseBuilder(ZeltoContext context, ZeltoModule module) : context_(context), module_(module) {}

  ZeltoType Builtin(uint32_t code) { return zelto_GetBuiltinType(context_, code); }
  ZeltoType TypeOf(const EmulatedKind &kind) {
    return kind.lanes ? zelto_NewVectorType(Builtin(kind.code), kind.lanes) : Builtin(kind.code);
  }

  // Cases are declared internal because the dispatcher reaches them through its table, while
  // zt_run_case is exported so that it can be found by name.
  ZeltoValue Declare(const std::string &name, ZeltoType result, std::vector<ZeltoType> params,
                     int linkage) {
    ZeltoFunctionDeclBuilder declaration = zelto_BeginFunction(module_, result, 0, name.c_str());
    for (ZeltoType param : params)
      zelto_AddFunctionParameter(declaration, param, "", false, 0, 0);
    ZeltoValue function = zelto_EndFunction(declaration);
    zelto_SetFunctionLinkage(function, linkage);
    return function;
  }

  // The element type is the one-byte integer, so the index counts bytes: offset 384 moves the
  // pointer by 384 bytes, whatever type is loaded there later.
  ZeltoValue ByteOffset(ZeltoFunctionBodyBuilder body, ZeltoValue pointer, size_t offset) {
    ZeltoValue index = zelto_ConstantInt(Builtin(kInt64Code), static_cast<int64_t>(offset));
    return zelto_GetElementAddress(body, Builtin(9), pointer, &index, 1);
  }

  // The constant of the kind held by the bytes: integer lanes, bit-cast to floating ones.
  ZeltoValue ConstantOf(const EmulatedKind &kind, const uint8_t *bytes) {
    // Floating lanes are built from their raw bits and bit-cast at the end, so a NaN keeps its
    // exact payload. Code 13 with 8 lanes gives eight 4-byte integer constants, together a full
    // 32-byte slot. A code not named here counts as 8 bytes wide, so a new narrower type needs its
    // own branch.
    const bool floating = kind.code == 13 || kind.code == 14;
    const uint32_t laneBytes = kind.code == 9                       ? 1
                               : kind.code == 10                    ? 2
                               : kind.code == 11 || kind.code == 13 ? 4
                                                                    : 8;
    ZeltoType integer = Builtin(laneBytes == 1   ? 9
                                : laneBytes == 2 ? 10
                                : laneBytes == 4 ? 11
                                                 : 12);
    auto lane = [&](uint32_t i) {
      uint64_t bits = 0;
      // Fills only the low laneBytes of the zeroed word, which yields the lane's value on a
      // little-endian host.
      std::memcpy(&bits, bytes + i * laneBytes, laneBytes);
      return zelto_ConstantUInt(integer, bits);
    };
    ZeltoValue value;
    if (kind.lanes == 0) {
      value = lane(0);
    } else {
      ZeltoConstantAggregateBuilder vector = zelto_BeginConstantAggregate(0, integer);
      for (uint32_t i = 0; i < kind.lanes; ++i)
        zelto_AddConstantAggregateValue(vector, lane(i));
      value = zelto_EndConstantAggregate(vector);
    }
    return floating ? zelto_BitCastTo(nullptr, value, TypeOf(kind)) : value;
  }

  ZeltoValue Request(ZeltoFunctionBodyBuilder body, const EmulatedInstance &instance,
                     const std::vector<ZeltoValue> &a) {
    const int32_t imm = instance.immediate;
    // The interface has one entry point per argument count, so the count picks the call. The
    // default branch reads a[0] to a[3], so the vector must hold four values there. The result may
    // be null, which DefineCase checks.
    switch (instance.argumentCount) {
    case 0:
      return zelto_Intrinsic_byname0(body, instance.row, imm, 0, 0, nullptr);
    case 1:
      return zelto_Intrinsic_byname1(body, instance.row, a[0], imm, 0, 0, nullptr);
    case 2:
      return zelto_Intrinsic_byname2(body, instance.row, a[0], a[1], imm, 0, 0, nullptr);
    case 3:
      return zelto_Intrinsic_byname3(body, instance.row, a[0], a[1], a[2], imm, 0, 0, nullptr);
    default:
      return zelto_Intrinsic_byname4(body, instance.row, a[0], a[1], a[2], a[3], imm, 0, 0,
                                     nullptr);
    }
  }

  // void (ptr in, ptr out): the instance on the block at in (or on constants of `constants`).
  ZeltoValue DefineCase(const std::string &name, const EmulatedInstance &instance,
                        const uint8_t *constants, std::vector<std::string> &unbuilt) {
    ZeltoType pointer = Builtin(kPointerCode);
    ZeltoValue function = Declare(name, Builtin(kVoidCode), {pointer, pointer}, kLinkageInternal);
    ZeltoFunctionBodyBuilder body = zelto_BeginFunctionBody(function, nullptr);
    ZeltoValue in = zelto_LoadArgument(body, 0), out = zelto_LoadArgument(body, 1);
    std::vector<ZeltoValue> arguments;
    for (uint32_t k = 0; k < instance.argumentCount; ++k) {
      const EmulatedKind &kind = instance.arguments[k];
      switch (kind.role) {
      case kValueArgument:
        // Argument k has the same place in either source, k * 32: argument 2 starts at byte 64 of
        // the block or of the constants.
        arguments.push_back(constants ? ConstantOf(kind, constants + k * kArgumentSlotBytes)
                                      : zelto_Load(body, TypeOf(kind),
                                                   ByteOffset(body, in, k * kArgumentSlotBytes), 1,
                                                   false, false, false, false));
        break;
      case kDataPointer:
        arguments.push_back(ByteOffset(body, in, kDataOffset));
        break;
      case kGatherBase:
        arguments.push_back(ByteOffset(body, in, kGatherBaseOffset));
        break;
      case kDestination:
        arguments.push_back(out);
        break;
      default:
        arguments.push_back(ByteOffset(body, out, kSideOutputOffset));
        break;
      }
    }
    ZeltoValue result = Request(body, instance, arguments);
    // After a null result the body is still finished with a return, so the function can take its
    // place in the table. Null counts as unbuilt even for a row whose result code is 0; a non-null
    // value of such a row is simply not stored.
    if (!result)
      unbuilt.push_back(name + " " + instance.row);
    else if (instance.result.code != 0)
      zelto_Store(body, out, result, 1, false);
    zelto_Return(body, nullptr);
    zelto_EndFunctionBody(body);
    return function;
  }

  // zt_run_case(index, in, out): calls functions[index] through a constant table.
  void DefineDispatcher(const std::vector<ZeltoValue> &functions) {
    // A function's position in the vector is its index in the table. The generated code does not
    // check the index, so callers must pass 0 to functions.size() - 1.
    ZeltoType pointer = Builtin(kPointerCode);
    ZeltoConstantAggregateBuilder entries = zelto_BeginConstantAggregate(1, pointer);
    for (ZeltoValue function : functions)
      zelto_AddConstantAggregateValue(entries, function);
    ZeltoType tableType = zelto_NewArrayType(pointer, static_cast<uint32_t>(functions.size()));
    ZeltoValue table = zelto_CreateGlobalVariable(module_, tableType, "zt_case_table", true,
                                                  zelto_EndConstantAggregate(entries), false, 0);
    ZeltoValue run = Declare("zt_run_case", Builtin(kVoidCode),
                             {Builtin(kInt32Code), pointer, pointer}, kLinkageExport);
    ZeltoFunctionBodyBuilder body = zelto_BeginFunctionBody(run, nullptr);
    // The leading 0 steps through the pointer to the table itself, and the second index picks the
    // entry.
    ZeltoValue indices[] = {zelto_ConstantInt(Builtin(kInt64Code), 0), zelto_LoadArgument(body, 0)};
    ZeltoValue slot = zelto_GetElementAddress(body, tableType, table, indices, 2);
    ZeltoValue callee = zelto_Load(body, pointer, slot, 0, false, false, false, false);
    // This type must match the signature DefineCase declares, because the callee is known only as
    // a pointer here. Arguments 1 and 2 of the dispatcher become arguments 0 and 1 of the case.
    ZeltoType parameters[] = {pointer, pointer};
    ZeltoCallBuilder call = zelto_BeginIndirectCall(
        body, callee, zelto_NewFunctionType(Builtin(kVoidCode), parameters, 2), 0);
    zelto_AddCallArgument(body, call, zelto_LoadArgument(body, 1));
    zelto_AddCallArgument(body, call, zelto_LoadArgument(body, 2));
    zelto_EndCall(body, call);
    zelto_Return(body, nullptr);
    zelto_EndFunctionBody(body);
  }

private:
  ZeltoContext context_;
  ZeltoModule module_;
};

} // namespace

CaseModule BuildCaseModule(ZeltoContext context, ZeltoTargetMachine machine, const char *name,
                           const CaseModuleRequest &request) {
  CaseModule built;
  built.module = zelto_BeginModule(context, name);
  zelto_SetTargetMachineForModule(built.module, machine);
  CaseBuilder builder(context, built.module);
  // With only = {7, 3}, function 0 is instance 7 and function 1 is instance 3. Names carry the
  // instance number, not the position, so a number listed twice would ask for the same name twice.
  std::vector<size_t> selected = request.only;
  if (selected.empty())
    for (size_t i = 0; i < kEmulatedInstanceCount; ++i)
      selected.push_back(i);
  std::vector<ZeltoValue> functions;
  for (size_t i : selected) {
    const EmulatedInstance &instance = kEmulatedInstances[i];
    if (!request.constantInputs) {
      functions.push_back(
          builder.DefineCase("zt_case_" + std::to_string(i), instance, nullptr, built.unbuilt));
      continue;
    }
    // Sets form the inner loop, which gives the documented index order: with only = {7, 3} and
    // sets = {0, 5}, zt_case_3_5 is function 1 * 2 + 1 = 3. request.inputs must be set here, as
    // its blocks are read while the module is built.
    for (uint32_t set : request.sets)
      functions.push_back(
          builder.DefineCase("zt_case_" + std::to_string(i) + "_" + std::to_string(set), instance,
                             request.inputs->Block(instance.inputClass, set), built.unbuilt));
  }
  // Comes last because the table needs the values of the case functions.
  builder.DefineDispatcher(functions);
  return built;
}

} // namespace zelto_test
