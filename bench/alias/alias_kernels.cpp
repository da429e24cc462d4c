/*
 * Emits three float kernels as LLVM IR through the C interface, in one module per call. A shared
 * Builder holds the module, its debug module and the basic types, and it creates structs and
 * functions together with their debug descriptions. Each kernel routine declares its types and
 * function first, then emits a loop whose callbacks load fields, compute and store. The module is
 * bound to its machine before the Builder exists, and the Builder's destructor finalises the debug
 * data before the module is handed to the caller.
 */
#include "alias_kernels.h"

#include "common/counted_loop.h"

#include <functional>
#include <string>
#include <vector>

namespace zelto_bench {
namespace {

// Type codes of the C interface; the same code selects a builtin type and its debug type.
enum : uint32_t { kVoid = 0, kI32 = 11, kI64 = 12, kF32 = 13, kPtr = 17 };
// The kernels are exported so that they can be looked up by name in the linked library; smooth's
// helper stays internal to its module.
enum : int { kLinkageExport = 0, kLinkageInternal = 6 };
enum : int { kAttributeNoInline = 0 };
constexpr uint32_t kDebugDwarfOptimised = 2 | 4;
// The upper bound of n for smooth, which emits no check of it.
constexpr int kStackArrayLength = 4096;

// Owns the debug module and destroys it at the end of its life, so it is passed by reference; a
// copy would destroy it a second time.
struct Builder {
  Builder(ZeltoContext context, ZeltoModule module)
      : context(context), module(module),
        debug(zelto_CreateDebugModule(module, kDebugDwarfOptimised, "kernels.cs", "/bench",
                                      "bench")),
        file(zelto_CreateDebugFile(debug, "kernels.cs", "/bench", nullptr, 0)) {
    i32 = zelto_GetBuiltinType(context, kI32);
    i64 = zelto_GetBuiltinType(context, kI64);
    f32 = zelto_GetBuiltinType(context, kF32);
    ptr = zelto_GetBuiltinType(context, kPtr);
    voidType = zelto_GetBuiltinType(context, kVoid);
    debugInt = zelto_GetDebugBuiltinType(debug, kI32);
    debugLong = zelto_GetDebugBuiltinType(debug, kI64);
    debugFloat = zelto_GetDebugBuiltinType(debug, kF32);
    debugFloatPointer = zelto_NewDebugPointerType(debug, debugFloat);
    // ptr is left out here: it says nothing about what it points to, so each pointer member or
    // parameter brings its own debug type.
    zelto_BindTypeAndDebugType(module, i32, debugInt);
    zelto_BindTypeAndDebugType(module, i64, debugLong);
    zelto_BindTypeAndDebugType(module, f32, debugFloat);
  }
  ~Builder() {
    zelto_FinalizeDebugModule(debug, 1);
    zelto_DestroyDebugModule(debug);
  }

  struct StructMember {
    ZeltoType type;
    ZeltoDebugMetadata debugType;
    const char *name;
    // In these kernels it is 1 for pointers and nested buffers and 0 for plain numbers.
    int aliasValue;
  };
  // A struct with its alias values, its debug type and its place in the type map.
  std::pair<ZeltoType, ZeltoDebugMetadata> Struct(const char *name,
                                                  const std::vector<StructMember> &members) {
    ZeltoType type = zelto_CreateStruct(module, name, 1);
    ZeltoStructBodyBuilder body = zelto_BeginStructBody(module, type, 0);
    for (const StructMember &member : members)
      zelto_AddStructMember(body, member.type, member.name, member.aliasValue);
    zelto_EndStructBody(body, 0);
    ZeltoDebugStructBodyBuilder debugBody =
        zelto_BeginDebugStructBody(debug, type, zelto_CreateDebugStruct(debug, name), 0);
    // The debug members follow the same order as the struct's own, so that both describe the same
    // fields.
    for (const StructMember &member : members)
      zelto_AddDebugStructMember(debugBody, member.debugType, member.name);
    ZeltoDebugMetadata debugType = zelto_EndDebugStructBody(debugBody);
    // Binding needs both finished types, so it comes last. A struct nested in another must go
    // through Struct first, since the outer one takes the returned pair as a member.
    zelto_BindTypeAndDebugType(module, type, debugType);
    return {type, debugType};
  }

  struct Parameter {
    ZeltoType type;
    ZeltoDebugMetadata debugType;
    const char *name;
  };
  // Declares the function and its subprogram and begins its body at the subprogram.
  ZeltoFunctionBodyBuilder Function(const std::string &name, ZeltoValue &function,
                                    const std::vector<Parameter> &parameters, int linkage) {
    // The parameters are listed twice, for the function and for its debug signature, in the same
    // order. The new function comes back through the reference, because smooth needs it for its
    // calls.
    ZeltoFunctionDeclBuilder decl = zelto_BeginFunction(module, voidType, 0, name.c_str());
    for (const Parameter &parameter : parameters)
      zelto_AddFunctionParameter(decl, parameter.type, parameter.name, false, 0, 0);
    function = zelto_EndFunction(decl);
    zelto_SetFunctionLinkage(function, linkage);
    ZeltoDebugFunctionBuilder debugFunction =
        zelto_BeginDebugFunction(debug, name.c_str(), name.c_str(), nullptr, nullptr, -1);
    for (const Parameter &parameter : parameters)
      zelto_AddDebugFunctionParameter(debugFunction, parameter.debugType, parameter.name);
    // Each function gets its own made-up source line: scale 1, blend 2, smooth_into 3 and smooth
    // 4.
    ZeltoDebugMetadata subprogram = zelto_EndDebugFunction(debugFunction, file, ++line);
    ZeltoFunctionBodyBuilder body = zelto_BeginFunctionBody(function, debug);
    zelto_SetCurrentDebugLocation(body, subprogram, line);
    return body;
  }

  ZeltoValue I32(int32_t value) const { return zelto_ConstantInt(i32, value); }
  ZeltoValue I64(int64_t value) const { return zelto_ConstantInt(i64, value); }
  ZeltoValue F32(float value) const { return zelto_ConstantFloat32(context, value); }

  // The address of a member (a path of member numbers) of the struct base points to.
  ZeltoValue Field(ZeltoFunctionBodyBuilder body, ZeltoType structType, ZeltoValue base,
                    std::initializer_list<int32_t> path) const {
    // The leading 0 stays at the struct that base points to; the path then selects members. {2, 1}
    // on Mix becomes 0, 2, 1, which is mix->out.length at byte 2 * 16 + 8 = 40 on x86-64.
    std::vector<ZeltoValue> indices{I32(0)};
    for (int32_t index : path)
      indices.push_back(I32(index));
    return zelto_GetElementAddress(body, structType, base, indices.data(),
                                   static_cast<uint32_t>(indices.size()));
  }
  ZeltoValue Load(ZeltoFunctionBodyBuilder body, ZeltoType type, ZeltoValue address) const {
    return zelto_Load(body, type, address, 0, false, false, false, false);
  }
  ZeltoValue Element(ZeltoFunctionBodyBuilder body, ZeltoValue array, ZeltoValue index) const {
    // The array is a plain pointer to floats, so one index is enough: index 3 is byte 12.
    return zelto_GetElementAddress(body, f32, array, &index, 1);
  }

  // for (i64 i = 0; condition(i); ++i) loopBody(i).
  void Loop(ZeltoFunctionBodyBuilder body, const std::function<ZeltoValue(ZeltoValue)> &condition,
            const std::function<void(ZeltoValue)> &loopBody) const {
    // Both callbacks run once, while the loop is being emitted, and not once per iteration.
    // Whatever they emit becomes the loop's code.
    EmitCountedLoop(body, i64, I64(0), I64(1), "i", condition, loopBody);
  }

  ZeltoContext context;
  ZeltoModule module;
  // file is created from debug in the constructor, so debug has to stay declared before it.
  ZeltoDebugModule debug;
  ZeltoDebugMetadata file;
  int32_t line = 0;
  ZeltoType i32, i64, f32, ptr, voidType;
  ZeltoDebugMetadata debugInt, debugLong, debugFloat, debugFloatPointer;
};

void BuildScale(Builder &b, const std::string &prefix) {
  // The member numbers passed to Field below are positions in this list: 0 in, 1 out, 2 count, 3
  // factor.
  auto [job, debugJob] = b.Struct("Job", {{b.ptr, b.debugFloatPointer, "in", 1},
                                          {b.ptr, b.debugFloatPointer, "out", 1},
                                          {b.i64, b.debugLong, "count", 0},
                                          {b.f32, b.debugFloat, "factor", 0}});
  ZeltoValue function;
  ZeltoFunctionBodyBuilder body =
      b.Function(prefix + "_scale", function,
                 {{b.ptr, zelto_NewDebugPointerType(b.debug, debugJob), "job"}}, kLinkageExport);
  // The struct's address is loaded once, ahead of the loop; its fields are loaded inside it.
  ZeltoValue self = zelto_LoadArgument(body, 0);
  b.Loop(
      body,
      [&](ZeltoValue i) {
        // Moving this load out of the loop takes proof that the store through out leaves count
        // unchanged.
        return zelto_CompareLessThan(body, i, b.Load(body, b.i64, b.Field(body, job, self, {2})),
                                     false);
      },
      [&](ZeltoValue i) {
        ZeltoValue in = b.Load(body, b.ptr, b.Field(body, job, self, {0}));
        ZeltoValue out = b.Load(body, b.ptr, b.Field(body, job, self, {1}));
        // factor is a float like the stored elements, so the scalar type alone can't show that the
        // store leaves it unchanged.
        ZeltoValue factor = b.Load(body, b.f32, b.Field(body, job, self, {3}));
        ZeltoValue value = zelto_Mul(body, b.Load(body, b.f32, b.Element(body, in, i)), factor,
                                     false);
        zelto_Store(body, b.Element(body, out, i), value, 0, false);
      });
  zelto_Return(body, nullptr);
  zelto_EndFunctionBody(body);
}

void BuildBlend(Builder &b, const std::string &prefix) {
  // Buffer comes before Mix, which embeds three of them by value.
  auto [buffer, debugBuffer] = b.Struct(
      "Buffer", {{b.ptr, b.debugFloatPointer, "data", 1}, {b.i32, b.debugInt, "length", 0}});
  auto [mix, debugMix] = b.Struct("Mix", {{buffer, debugBuffer, "a", 1},
                                          {buffer, debugBuffer, "b", 1},
                                          {buffer, debugBuffer, "out", 1},
                                          {b.f32, b.debugFloat, "weight", 0}});
  ZeltoValue function;
  ZeltoFunctionBodyBuilder body =
      b.Function(prefix + "_blend", function,
                 {{b.ptr, zelto_NewDebugPointerType(b.debug, debugMix), "mix"}}, kLinkageExport);
  ZeltoValue self = zelto_LoadArgument(body, 0);
  b.Loop(
      body,
      [&](ZeltoValue i) {
        ZeltoValue length = b.Load(body, b.i32, b.Field(body, mix, self, {2, 1}));
        // The length has 32 bits and the counter 64, so it is widened before the comparison. A
        // length of 0 runs no iteration.
        return zelto_CompareLessThan(body, i, zelto_ConvertTo(body, length, 1, b.i64, 1), false);
      },
      [&](ZeltoValue i) {
        ZeltoValue weight = b.Load(body, b.f32, b.Field(body, mix, self, {3}));
        ZeltoValue a = b.Load(body, b.ptr, b.Field(body, mix, self, {0, 0}));
        ZeltoValue bData = b.Load(body, b.ptr, b.Field(body, mix, self, {1, 0}));
        ZeltoValue out = b.Load(body, b.ptr, b.Field(body, mix, self, {2, 0}));
        ZeltoValue left = zelto_Mul(body, b.Load(body, b.f32, b.Element(body, a, i)), weight,
                                    false);
        // The operations keep the order of the C version, since regrouping them could change the
        // rounding. With weight 0.375, a = 2 and b = -0.5 the sum is 2 * 0.375 + -0.5 * 0.625 =
        // 0.4375.
        ZeltoValue right = zelto_Mul(body, b.Load(body, b.f32, b.Element(body, bData, i)),
                                     zelto_Sub(body, b.F32(1.0f), weight, false), false);
        zelto_Store(body, b.Element(body, out, i), zelto_Add(body, left, right, false), 0, false);
      });
  zelto_Return(body, nullptr);
  zelto_EndFunctionBody(body);
}

void BuildSmooth(Builder &b, const std::string &prefix) {
  ZeltoValue helper;
  // The helper is built first because the calls in smooth need its function value.
  ZeltoFunctionBodyBuilder body = b.Function(prefix + "_smooth_into", helper,
                                             {{b.ptr, b.debugFloatPointer, "dst"},
                                              {b.ptr, b.debugFloatPointer, "src"},
                                              {b.i64, b.debugLong, "n"}},
                                             kLinkageInternal);
  // Inlining would show the optimiser that one side is a local array; kept apart, the helper sees
  // just two pointers.
  zelto_SetFunctionAttribute(helper, kAttributeNoInline);
  {
    ZeltoValue dst = zelto_LoadArgument(body, 0), src = zelto_LoadArgument(body, 1);
    // n must be at least 1, or the closing store would land in front of the array. For n = 1 the
    // loop doesn't run and the single element is copied.
    ZeltoValue last = zelto_Sub(body, zelto_LoadArgument(body, 2), b.I64(1), true);
    b.Loop(
        body, [&](ZeltoValue i) { return zelto_CompareLessThan(body, i, last, false); },
        [&](ZeltoValue i) {
          // i stays below last, so next is at most n - 1 and the read stays inside the array.
          ZeltoValue next = zelto_Add(body, i, b.I64(1), true);
          ZeltoValue sum = zelto_Add(body, b.Load(body, b.f32, b.Element(body, src, i)),
                                     b.Load(body, b.f32, b.Element(body, src, next)), false);
          zelto_Store(body, b.Element(body, dst, i), zelto_Mul(body, sum, b.F32(0.5f), false), 0,
                      false);
        });
    // The last element has no right neighbour and is copied: 1, 3, 5, 7 becomes 2, 4, 6, 7.
    zelto_Store(body, b.Element(body, dst, last),
                b.Load(body, b.f32, b.Element(body, src, last)), 0, false);
    zelto_Return(body, nullptr);
    zelto_EndFunctionBody(body);
  }

  ZeltoValue function;
  // body now refers to a new function; the helper's body was ended above.
  body = b.Function(prefix + "_smooth", function,
                    {{b.ptr, b.debugFloatPointer, "data"}, {b.i64, b.debugLong, "n"}},
                    kLinkageExport);
  ZeltoValue data = zelto_LoadArgument(body, 0), n = zelto_LoadArgument(body, 1);
  // Takes 4096 * 4 = 16384 bytes of stack, aligned to 16 as in the C version.
  ZeltoValue scratch = zelto_CreateLocalVariable(
      body, zelto_NewArrayType(b.f32, kStackArrayLength), "scratch", 16);
  ZeltoValue scratchAddress = zelto_LoadLocalAddress(body, scratch);
  // The first pass goes from data to scratch and the second back, so the result ends up in data:
  // 1, 3, 5, 7 becomes 2, 4, 6, 7 and then 3, 5, 6.5, 7.
  for (auto [dst, src] : {std::pair{scratchAddress, data}, std::pair{data, scratchAddress}}) {
    ZeltoCallBuilder call = zelto_BeginCall(body, helper, 0);
    zelto_AddCallArgument(body, call, dst);
    zelto_AddCallArgument(body, call, src);
    zelto_AddCallArgument(body, call, n);
    zelto_EndCall(body, call);
  }
  zelto_Return(body, nullptr);
  zelto_EndFunctionBody(body);
}

} // namespace

ZeltoModule BuildAliasKernelModule(ZeltoContext context, ZeltoTargetMachine machine,
                                   const char *prefix) {
  ZeltoModule module = zelto_BeginModule(context, prefix);
  zelto_SetTargetMachineForModule(module, machine);
  {
    // The inner scope ends the Builder before the return, so the caller gets a module whose debug
    // data is finalised.
    Builder builder(context, module);
    BuildScale(builder, prefix);
    BuildBlend(builder, prefix);
    BuildSmooth(builder, prefix);
  }
  return module;
}

} // namespace zelto_bench
