/*
 * Emits LLVM functions through the zelto C interface to serve as compiler input. One entry point
 * cycles through four function families whose constants vary with k; the other builds three fixed
 * numeric kernels. Both work alike: Types fetches the context's type handles, Declare creates a
 * function, and a body builder receives loads, arithmetic and stores in the order they are to run,
 * until the body is ended after its last return. The C++ here runs while the module is being
 * built, so loops in the emitted code come from CountedLoop, whose callback emits the loop's body.
 */
#include "generated_modules.h"

#include "common/counted_loop.h"

#include <functional>
#include <string>
#include <vector>

namespace zelto_bench {
namespace {

// These codes are passed to zelto_GetBuiltinType as they are, so they must agree with the
// numbering of the interface.
enum { kVoid = 0, kI32 = 11, kI64 = 12, kF32 = 13, kPtr = 17 };
enum { kLinkageExport = 0, kLinkageInternal = 6 };

// Type handles of one context, fetched once per module and passed to the builders by reference.
struct Types {
  explicit Types(ZeltoContext context)
      : context(context), voidType(zelto_GetBuiltinType(context, kVoid)),
        i32(zelto_GetBuiltinType(context, kI32)), i64(zelto_GetBuiltinType(context, kI64)),
        f32(zelto_GetBuiltinType(context, kF32)), ptr(zelto_GetBuiltinType(context, kPtr)),
        v4f32(zelto_NewVectorType(f32, 4)) {}
  ZeltoContext context;
  // The declaration order matters: members are initialised in this order, and v4f32 is made from
  // f32, which must therefore come before it.
  ZeltoType voidType, i32, i64, f32, ptr, v4f32;
};

// Parameters are added in the order of the vector, and zelto_LoadArgument later fetches them by
// that position: for {ptr, ptr, f32, i64} the float is argument 2. The linkage is set once
// zelto_EndFunction has returned the function. The caller still has to give it a body.
ZeltoValue Declare(ZeltoModule module, ZeltoType result, const std::string &name,
                   const std::vector<ZeltoType> &parameters, int linkage) {
  ZeltoFunctionDeclBuilder decl = zelto_BeginFunction(module, result, 0, name.c_str());
  for (ZeltoType parameter : parameters)
    zelto_AddFunctionParameter(decl, parameter, "", false, 0, 0);
  ZeltoValue function = zelto_EndFunction(decl);
  zelto_SetFunctionLinkage(function, linkage);
  return function;
}

// for (i64 i = from; i < n; ++i) loopBody(i).
void CountedLoop(ZeltoFunctionBodyBuilder body, const Types &t, ZeltoValue from, ZeltoValue n,
                 const char *name, const std::function<void(ZeltoValue)> &loopBody) {
  EmitCountedLoopBelow(body, t.i64, from, n, zelto_ConstantInt(t.i64, 1), name, loopBody);
}

// The address of base[index], scaled by the size of type: index 2 is 8 bytes on for f32 but 32
// bytes on for v4f32. Passing the address of the parameter works because there is exactly one
// index.
ZeltoValue Element(ZeltoFunctionBodyBuilder body, ZeltoType type, ZeltoValue base,
                   ZeltoValue index) {
  return zelto_GetElementAddress(body, type, base, &index, 1);
}

ZeltoValue LoadF32(ZeltoFunctionBodyBuilder body, const Types &t, ZeltoValue base,
                   ZeltoValue index) {
  return zelto_Load(body, t.f32, Element(body, t.f32, base, index), 4, false, false, false,
                    false);
}

// Arguments must be given in the callee's parameter order; the returned value is the call's
// result.
ZeltoValue Call(ZeltoFunctionBodyBuilder body, ZeltoValue callee,
                const std::vector<ZeltoValue> &arguments) {
  ZeltoCallBuilder call = zelto_BeginCall(body, callee, 0);
  for (ZeltoValue argument : arguments)
    zelto_AddCallArgument(body, call, argument);
  return zelto_EndCall(body, call);
}

// float reduce_k(ptr a, i64 n): sum of a[i] * c + a[i - 1] over i in 1..n.
void BuildReduction(ZeltoModule module, const Types &t, int k) {
  // k makes the name unique within the module, as the same family is built many times.
  ZeltoValue function = Declare(module, t.f32, "reduce_" + std::to_string(k),
                                {t.ptr, t.i64}, kLinkageExport);
  ZeltoFunctionBodyBuilder body = zelto_BeginFunctionBody(function, nullptr);
  ZeltoValue a = zelto_LoadArgument(body, 0), n = zelto_LoadArgument(body, 1);
  // The running sum lives in a memory slot that the loop loads and stores again, so it is left to
  // the optimiser to turn it into a register value.
  ZeltoValue sum = zelto_CreateLocalVariable(body, t.f32, "sum", 4);
  zelto_StoreLocal(body, sum, zelto_ConstantFloat32(t.context, 0.0f));
  // Varies the constant so that the functions differ: k = 4 gives 1.5 and k = 8 gives 1.0 again.
  ZeltoValue scale = zelto_ConstantFloat32(t.context, 1.0f + 0.125f * static_cast<float>(k % 8));
  // Starts at 1 because the body also reads a[i - 1]; with n of 0 or 1 the result is 0. For a =
  // {1, 2, 3}, n = 3 and a scale of 1, the terms are 2 + 1 and 3 + 2, so the sum is 8.
  CountedLoop(body, t, zelto_ConstantInt(t.i64, 1), n, "i", [&](ZeltoValue i) {
    ZeltoValue previous = zelto_Sub(body, i, zelto_ConstantInt(t.i64, 1), true);
    ZeltoValue term = zelto_Add(body, zelto_Mul(body, LoadF32(body, t, a, i), scale, false),
                                LoadF32(body, t, a, previous), false);
    zelto_StoreLocal(body, sum, zelto_Add(body, zelto_LoadLocal(body, sum), term, false));
  });
  zelto_Return(body, zelto_LoadLocal(body, sum));
  zelto_EndFunctionBody(body);
}

// void update_k(ptr y, ptr x, float a, i64 n): y[i] = a * x[i] + y[i] - (i & k).
void BuildUpdate(ZeltoModule module, const Types &t, int k) {
  ZeltoValue function = Declare(module, t.voidType, "update_" + std::to_string(k),
                                {t.ptr, t.ptr, t.f32, t.i64}, kLinkageExport);
  ZeltoFunctionBodyBuilder body = zelto_BeginFunctionBody(function, nullptr);
  ZeltoValue y = zelto_LoadArgument(body, 0), x = zelto_LoadArgument(body, 1);
  ZeltoValue a = zelto_LoadArgument(body, 2), n = zelto_LoadArgument(body, 3);
  CountedLoop(body, t, zelto_ConstantInt(t.i64, 0), n, "i", [&](ZeltoValue i) {
    // The mask is k & 7 rather than k itself: k = 13 gives 5, and i = 6 then yields 6 & 5 = 4,
    // subtracted as 4.0. The conversion is needed because the mask works on the i64 counter while
    // the rest is float.
    ZeltoValue bias = zelto_ConvertTo(
        body, zelto_And(body, i, zelto_ConstantInt(t.i64, k & 7)), 1, t.f32, 1);
    ZeltoValue value = zelto_Sub(
        body,
        zelto_Add(body, zelto_Mul(body, a, LoadF32(body, t, x, i), false),
                  LoadF32(body, t, y, i), false),
        bias, false);
    // y is read and written at the same index. The emitted code makes no promise here that x and y
    // are separate arrays.
    zelto_Store(body, Element(body, t.f32, y, i), value, 4, false);
  });
  // A null value stands for a return without a result.
  zelto_Return(body, nullptr);
  zelto_EndFunctionBody(body);
}

// i32 classify_k(i32 x): a switch whose cases compute, call the previous function or loop.
ZeltoValue BuildClassify(ZeltoModule module, const Types &t, int k, ZeltoValue previous) {
  ZeltoValue function = Declare(module, t.i32, "classify_" + std::to_string(k), {t.i32},
                                k % 3 == 0 ? kLinkageExport : kLinkageInternal);
  ZeltoFunctionBodyBuilder body = zelto_BeginFunctionBody(function, nullptr);
  ZeltoValue x = zelto_LoadArgument(body, 0);
  ZeltoLabel cases[4] = {zelto_CreateLabel(body, "case0"), zelto_CreateLabel(body, "case1"),
                         zelto_CreateLabel(body, "case2"), zelto_CreateLabel(body, "case3")};
  ZeltoLabel other = zelto_CreateLabel(body, "other");
  // The low three bits choose the case, so 0 to 3 have a label of their own and 4 to 7 go to
  // other. The last argument matches the number of cases added below.
  ZeltoValue choice =
      zelto_CreateSwitch(body, zelto_And(body, x, zelto_ConstantInt(t.i32, 7)), other, 4);
  for (int c = 0; c < 4; ++c)
    zelto_AddSwitchCase(body, choice, zelto_ConstantInt(t.i32, c), cases[c]);

  // From here each label is emitted and its block is closed by a return before the next one
  // begins, so no case falls through.
  zelto_EmitLabel(body, cases[0]);
  zelto_Return(body, zelto_Add(body, zelto_Mul(body, x, zelto_ConstantInt(t.i32, 3), false),
                               zelto_ConstantInt(t.i32, k), false));
  zelto_EmitLabel(body, cases[1]);
  // The first function of the family has no predecessor and returns k. A later one passes x + 1,
  // whose low bits are then 2, so the callee takes its case 2 and the chain is one call deep. For
  // k = 6 and x = 1, classify_2 gets 2 and returns (2 >> 2) ^ 62 = 62.
  zelto_Return(body, previous ? Call(body, previous,
                                     {zelto_Add(body, x, zelto_ConstantInt(t.i32, 1), false)})
                              : zelto_ConstantInt(t.i32, k));
  zelto_EmitLabel(body, cases[2]);
  zelto_Return(body, zelto_Xor(body, zelto_ShiftRight(body, x, zelto_ConstantInt(t.i32, 2), true),
                               zelto_ConstantInt(t.i32, k * 31)));
  zelto_EmitLabel(body, cases[3]);
  {
    ZeltoValue total = zelto_CreateLocalVariable(body, t.i32, "total", 4);
    zelto_StoreLocal(body, total, x);
    // The low three bits are 3 in this case, so the limit is 3 or 11 and the loop stays short. It
    // is widened to i64 to match the loop counter.
    ZeltoValue limit = zelto_ConvertTo(body, zelto_And(body, x, zelto_ConstantInt(t.i32, 15)),
                                       1, t.i64, 1);
    CountedLoop(body, t, zelto_ConstantInt(t.i64, 0), limit, "j", [&](ZeltoValue j) {
      // total is an i32, so the counter has to be narrowed before the multiplication. For x = 3
      // and k = 2, total goes 3, 2, 4, 10 over j = 0, 1, 2.
      ZeltoValue j32 = zelto_ConvertTo(body, j, 1, t.i32, 1);
      zelto_StoreLocal(body, total,
                       zelto_Add(body, zelto_Mul(body, zelto_LoadLocal(body, total), j32, false),
                                 zelto_ConstantInt(t.i32, k), false));
    });
    zelto_Return(body, zelto_LoadLocal(body, total));
  }
  zelto_EmitLabel(body, other);
  zelto_Return(body, zelto_Sub(body, x, zelto_ConstantInt(t.i32, k), false));
  zelto_EndFunctionBody(body);
  // Returned so that the next function of the family can call it.
  return function;
}

// void blend_k(ptr p, ptr q, i64 n): p[i] = shuffle(p[i], q[i]) * p[i] + q[i] on <4 x float>.
void BuildBlend(ZeltoModule module, const Types &t, int k) {
  ZeltoValue function = Declare(module, t.voidType, "blend_" + std::to_string(k),
                                {t.ptr, t.ptr, t.i64}, kLinkageExport);
  ZeltoFunctionBodyBuilder body = zelto_BeginFunctionBody(function, nullptr);
  ZeltoValue p = zelto_LoadArgument(body, 0), q = zelto_LoadArgument(body, 1);
  ZeltoValue n = zelto_LoadArgument(body, 2);
  // Lane numbers 0 to 3 pick from the first vector and 4 to 7 from the second, so {3, 2, 5, 4}
  // takes a[3], a[2], b[1], b[0].
  const int lanes[4][4] = {{0, 5, 2, 7}, {4, 1, 6, 3}, {0, 4, 1, 5}, {3, 2, 5, 4}};
  CountedLoop(body, t, zelto_ConstantInt(t.i64, 0), n, "i", [&](ZeltoValue i) {
    // The index steps over whole vectors, so n counts groups of four floats. The address in pp
    // serves both the load and the store.
    ZeltoValue pp = Element(body, t.v4f32, p, i), qq = Element(body, t.v4f32, q, i);
    ZeltoValue a = zelto_Load(body, t.v4f32, pp, 16, false, false, false, false);
    ZeltoValue b = zelto_Load(body, t.v4f32, qq, 16, false, false, false, false);
    ZeltoValue mixed = zelto_VectorShuffleFixed(body, a, b, lanes[k % 4], 4);
    // The shuffled vector is also scaled by 0.5 + k % 5, spread over four lanes. For k = 3, p =
    // {1, 2, 3, 4} and q = {5, 6, 7, 8}, the shuffle gives {4, 3, 6, 5}, the factor 3.5 makes it
    // {14, 10.5, 21, 17.5}, and the stored result is {19, 27, 70, 78}.
    ZeltoValue scaled = zelto_Mul(
        body, mixed,
        zelto_ConvertToVector(body, zelto_ConstantFloat32(t.context, 0.5f + k % 5), 4, false),
        false);
    zelto_Store(body, pp, zelto_Add(body, zelto_Mul(body, scaled, a, false), b, false), 16,
                false);
  });
  zelto_Return(body, nullptr);
  zelto_EndFunctionBody(body);
}

} // namespace

ZeltoModule BuildGeneratedModule(ZeltoContext context, const char *name, int functionCount) {
  ZeltoModule module = zelto_BeginModule(context, name);
  Types t(context);
  // Carries the latest classify function from one round of the switch to the next. A callee is
  // thus complete before its caller is built, and no forward declaration is needed.
  ZeltoValue previousClassify = nullptr;
  for (int k = 0; k < functionCount; ++k) {
    // Taking the families in turn keeps them balanced: 100 functions give 25 of each. A
    // functionCount of 0 gives an empty module.
    switch (k % 4) {
    case 0: BuildReduction(module, t, k); break;
    case 1: BuildUpdate(module, t, k); break;
    case 2: previousClassify = BuildClassify(module, t, k, previousClassify); break;
    case 3: BuildBlend(module, t, k); break;
    }
  }
  return module;
}

ZeltoModule BuildKernelModule(ZeltoContext context) {
  ZeltoModule module = zelto_BeginModule(context, "kernels");
  Types t(context);
  // One constant serves both dot and matmul, as constants belong to the context and not to a
  // function body.
  ZeltoValue zero = zelto_ConstantFloat32(context, 0.0f);

  {
    ZeltoValue dot = Declare(module, t.f32, "dot", {t.ptr, t.ptr, t.i64}, kLinkageExport);
    ZeltoFunctionBodyBuilder body = zelto_BeginFunctionBody(dot, nullptr);
    ZeltoValue a = zelto_LoadArgument(body, 0), b = zelto_LoadArgument(body, 1);
    ZeltoValue sum = zelto_CreateLocalVariable(body, t.f32, "sum", 4);
    zelto_StoreLocal(body, sum, zero);
    // The bound is argument 2 and is loaded once, ahead of the loop.
    CountedLoop(body, t, zelto_ConstantInt(t.i64, 0), zelto_LoadArgument(body, 2), "i",
                [&](ZeltoValue i) {
                  ZeltoValue product =
                      zelto_Mul(body, LoadF32(body, t, a, i), LoadF32(body, t, b, i), false);
                  zelto_StoreLocal(body, sum,
                                   zelto_Add(body, zelto_LoadLocal(body, sum), product, false));
                });
    zelto_Return(body, zelto_LoadLocal(body, sum));
    zelto_EndFunctionBody(body);
  }
  {
    ZeltoValue saxpy =
        Declare(module, t.voidType, "saxpy", {t.ptr, t.ptr, t.f32, t.i64}, kLinkageExport);
    ZeltoFunctionBodyBuilder body = zelto_BeginFunctionBody(saxpy, nullptr);
    ZeltoValue y = zelto_LoadArgument(body, 0), x = zelto_LoadArgument(body, 1);
    ZeltoValue a = zelto_LoadArgument(body, 2);
    CountedLoop(body, t, zelto_ConstantInt(t.i64, 0), zelto_LoadArgument(body, 3), "i",
                [&](ZeltoValue i) {
                  ZeltoValue value = zelto_Add(
                      body, zelto_Mul(body, a, LoadF32(body, t, x, i), false),
                      LoadF32(body, t, y, i), false);
                  zelto_Store(body, Element(body, t.f32, y, i), value, 4, false);
                });
    zelto_Return(body, nullptr);
    zelto_EndFunctionBody(body);
  }
  {
    ZeltoValue matmul =
        Declare(module, t.voidType, "matmul", {t.ptr, t.ptr, t.ptr, t.i64}, kLinkageExport);
    ZeltoFunctionBodyBuilder body = zelto_BeginFunctionBody(matmul, nullptr);
    ZeltoValue c = zelto_LoadArgument(body, 0), a = zelto_LoadArgument(body, 1);
    ZeltoValue b = zelto_LoadArgument(body, 2), n = zelto_LoadArgument(body, 3);
    ZeltoValue from = zelto_ConstantInt(t.i64, 0);
    // The slot is created once, outside the three loops, and set back to zero for each cell of c.
    ZeltoValue sum = zelto_CreateLocalVariable(body, t.f32, "sum", 4);
    // a[row * n + column]
    auto at = [&](ZeltoValue row, ZeltoValue column) {
      return zelto_Add(body, zelto_Mul(body, row, n, true), column, true);
    };
    CountedLoop(body, t, from, n, "i", [&](ZeltoValue i) {
      CountedLoop(body, t, from, n, "j", [&](ZeltoValue j) {
        zelto_StoreLocal(body, sum, zero);
        CountedLoop(body, t, from, n, "k", [&](ZeltoValue k) {
          ZeltoValue aik = LoadF32(body, t, a, at(i, k));
          ZeltoValue bkj = LoadF32(body, t, b, at(k, j));
          zelto_StoreLocal(body, sum,
                           zelto_Add(body, zelto_LoadLocal(body, sum),
                                     zelto_Mul(body, aik, bkj, false), false));
        });
        // Written after the innermost loop has finished. c must not overlap a or b, since later
        // cells still read their elements.
        zelto_Store(body, Element(body, t.f32, c, at(i, j)), zelto_LoadLocal(body, sum), 4,
                    false);
      });
    });
    zelto_Return(body, nullptr);
    zelto_EndFunctionBody(body);
  }
  return module;
}

} // namespace zelto_bench
