// Builds the module that the per-target harnesses run, through the library's C interface,
// for one platform and CPU code, and writes its object file.
//
//   zelto_make_test_object --platform P --cpu C --format F [--os-version V] [--threads]
//                          [--no-function-pointers] [--float-mode M] --opt L --prefix NAME
//                          [--module main|abort|trampoline|memory] [--long-jumps] [--plain-getter]
//                          [--context-save] [--optimize-twice] --output FILE
//
// --module abort builds the abort module of abort_module.cpp instead (--long-jumps,
// --plain-getter and --context-save choose its form), and --module trampoline the abort
// trampoline's installer, and --module memory the copies and compares of memory_module.cpp;
// for these, --opt -1 leaves out zelto_OptimizeModule and --opt 0
// runs the level-0 pipeline. --optimize-twice runs zelto_OptimizeModule a second time, as
// a client that optimises a module again would.
//
// Every symbol of the module starts with NAME and an underscore, so several builds (CPU
// codes, optimisation levels) link into one program. --no-function-pointers leaves out the
// functions that take function addresses (apply, dispatch and its table), for runtimes
// without 64-bit WebAssembly tables. The module is built twice, in two
// contexts, and both objects must be byte-identical. Each function is described next to
// its builder; the harnesses (harness.c, harness.cjs) compute the expected results.
#include "abort_module.h"
#include "memory_module.h"
#include "body_helpers.h"
#include "zelto.h"

#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/raw_ostream.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using zt_build::ConstantArray;

// Built-in type codes of zelto_GetBuiltinType.
enum : uint32_t { kVoid = 0, kI8 = 9, kI16 = 10, kI32 = 11, kI64 = 12, kF32 = 13, kF64 = 14, kPtr = 17 };
// Function linkage codes.
enum : int { kExport = 0, kInternalFast = 2, kInternalC = 6 };

struct Options {
  int32_t platform = -1;
  int32_t cpu = -1;
  int32_t format = -1;
  std::string osVersion;
  bool threads = false;
  bool functionPointers = true;
  int32_t floatMode = 0;
  int32_t opt = 0;
  std::string prefix;
  std::string output;
  std::string module = "main";
  AbortModuleOptions abort;
  bool optimizeTwice = false;
};

[[noreturn]] void Usage(const char *why) {
  std::fprintf(stderr,
               "zelto_make_test_object: %s\nusage: zelto_make_test_object --platform P --cpu C "
               "--format F [--os-version V] [--threads] [--no-function-pointers] "
               "[--float-mode M] --opt L --prefix NAME --output FILE\n",
               why);
  std::exit(2);
}

Options ParseOptions(int argc, char **argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    if (flag == "--threads") {
      options.threads = true;
      continue;
    }
    if (flag == "--no-function-pointers") {
      options.functionPointers = false;
      continue;
    }
    if (flag == "--optimize-twice") {
      options.optimizeTwice = true;
      continue;
    }
    if (flag == "--long-jumps" || flag == "--plain-getter" || flag == "--context-save") {
      options.abort.longJumps |= flag == "--long-jumps";
      options.abort.perCpuGetter &= flag != "--plain-getter";
      options.abort.contextSave |= flag == "--context-save";
      continue;
    }
    if (i + 1 >= argc)
      Usage(("missing value after " + flag).c_str());
    const char *value = argv[++i];
    if (flag == "--platform")
      options.platform = std::atoi(value);
    else if (flag == "--cpu")
      options.cpu = std::atoi(value);
    else if (flag == "--format")
      options.format = std::atoi(value);
    else if (flag == "--os-version")
      options.osVersion = value;
    else if (flag == "--opt")
      options.opt = std::atoi(value);
    else if (flag == "--float-mode")
      options.floatMode = std::atoi(value);
    else if (flag == "--prefix")
      options.prefix = value;
    else if (flag == "--output")
      options.output = value;
    else if (flag == "--module")
      options.module = value;
    else
      Usage(("unknown option " + flag).c_str());
  }
  if (options.platform < 0 || options.cpu < 0 || options.prefix.empty() || options.output.empty())
    Usage("--platform, --cpu, --prefix and --output are required");
  if (options.module != "main" && options.module != "abort" && options.module != "trampoline" &&
      options.module != "memory")
    Usage("--module is main, abort, trampoline or memory");
  return options;
}

void AppendBytes(void *user, const char *data, size_t size) {
  static_cast<std::string *>(user)->append(data, size);
}

void OverwriteBytes(void *user, const char *data, size_t size, uint64_t offset) {
  auto *object = static_cast<std::string *>(user);
  if (offset + size > object->size()) {
    std::fprintf(stderr, "positioned write of %zu bytes at %llu beyond the %zu bytes written\n",
                 size, static_cast<unsigned long long>(offset), object->size());
    std::exit(1);
  }
  object->replace(offset, size, data, size);
}

void ReportRemark(void *, int32_t code, int32_t severity, const char *, uint64_t,
                  const char *message, uint64_t messageLength) {
  if (severity == 0)
    std::fprintf(stderr, "optimiser error %d: %.*s\n", code, static_cast<int>(messageLength),
                 message);
}

// Builds the test module into one context. Names follow the prefix; the function bodies
// are described next to each builder.
class ModuleBuilder {
public:
  ModuleBuilder(ZeltoContext context, ZeltoModule module, std::string prefix,
                bool functionPointers)
      : context_(context), module_(module), prefix_(std::move(prefix)),
        functionPointers_(functionPointers) {
    void_ = Ty(kVoid);
    i8_ = Ty(kI8);
    i16_ = Ty(kI16);
    i32_ = Ty(kI32);
    i64_ = Ty(kI64);
    f32_ = Ty(kF32);
    f64_ = Ty(kF64);
    ptr_ = Ty(kPtr);
  }

  void BuildAll() {
    ZeltoValue intArith = BuildIntArith();
    BuildI64Arith();
    BuildF64Arith();
    BuildF32Arith();
    BuildMixedArgs();
    BuildSumSquares();
    BuildGcd();
    BuildClassify();
    BuildCallChain(intArith);
    if (functionPointers_) {
      BuildApply();
      BuildDispatch();
    }
    BuildTableLookup();
    BuildBump();
    BuildAtomicBump();
    BuildGreeting();
    BuildByteAt();
    BuildVecF32();
    BuildVecI32();
    BuildVecF64();
    BuildVecI16();
    BuildCopy();
    BuildCopyBlock();
    BuildFcmpBits();
    BuildToI64();
    BuildFromU64();
    BuildFromI64F32();
    BuildPoints();
  }

private:
  ZeltoType Ty(uint32_t code) { return zelto_GetBuiltinType(context_, code); }
  std::string Name(const char *name) const { return prefix_ + "_" + name; }
  ZeltoValue I32(int64_t value) { return zelto_ConstantInt(i32_, value); }
  ZeltoValue I64(int64_t value) { return zelto_ConstantInt(i64_, value); }
  ZeltoValue F64(double value) { return zelto_ConstantFloat64(context_, value); }

  ZeltoValue Declare(const char *name, ZeltoType result, std::initializer_list<ZeltoType> params,
                     int linkage) {
    ZeltoFunctionDeclBuilder decl = zelto_BeginFunction(module_, result, 0, Name(name).c_str());
    for (ZeltoType param : params)
      zelto_AddFunctionParameter(decl, param, "", false, 0, 0);
    ZeltoValue function = zelto_EndFunction(decl);
    zelto_SetFunctionLinkage(function, linkage);
    return function;
  }
  // Begins the body of a new function; Arg reads its parameters.
  void Begin(const char *name, ZeltoType result, std::initializer_list<ZeltoType> params,
             int linkage = kExport) {
    function_ = Declare(name, result, params, linkage);
    body_ = zelto_BeginFunctionBody(function_, nullptr);
  }
  ZeltoValue End(ZeltoValue result) {
    zelto_Return(body_, result);
    zelto_EndFunctionBody(body_);
    body_ = nullptr;
    return function_;
  }
  ZeltoValue Arg(uint32_t index) { return zelto_LoadArgument(body_, index); }
  // while (condition()) body(); as a front end lowers it: a test block, the body, an exit.
  void While(const std::function<ZeltoValue()> &condition, const std::function<void()> &body) {
    ZeltoLabel test = zelto_CreateLabel(body_, "loop.test");
    ZeltoLabel loop = zelto_CreateLabel(body_, "loop.body");
    ZeltoLabel done = zelto_CreateLabel(body_, "loop.done");
    zelto_EmitLabel(body_, test);
    zelto_GotoIfElse(body_, condition(), loop, done);
    zelto_EmitLabel(body_, loop);
    body();
    zelto_Goto(body_, test);
    zelto_EmitLabel(body_, done);
  }
  // for (i32 i = 0; i < bound; ++i) body(i);
  void ForIndexBelow(ZeltoValue bound, const std::function<void(ZeltoValue)> &body) {
    ZeltoValue i = zelto_CreateLocalVariable(body_, i32_, "i", 0);
    zelto_StoreLocal(body_, i, I32(0));
    While([&] { return zelto_CompareLessThan(body_, zelto_LoadLocal(body_, i), bound, false); },
          [&] {
            ZeltoValue index = zelto_LoadLocal(body_, i);
            body(index);
            zelto_StoreLocal(body_, i, zelto_Add(body_, index, I32(1), true));
          });
  }
  ZeltoValue Call(ZeltoValue callee, std::initializer_list<ZeltoValue> args) {
    return zt_build::EmitCall(body_, callee, nullptr, args);
  }
  ZeltoValue CallIndirect(ZeltoValue callee, ZeltoType type, std::initializer_list<ZeltoValue> args) {
    return zt_build::EmitCall(body_, callee, type, args);
  }
  ZeltoValue Gep(ZeltoType element, ZeltoValue pointer, std::initializer_list<ZeltoValue> indices) {
    return zt_build::ElementAddress(body_, element, pointer, indices);
  }
  ZeltoValue Load(ZeltoType type, ZeltoValue pointer, uint32_t alignment = 0) {
    return zelto_Load(body_, type, pointer, alignment, false, false, false, false);
  }
  void Store(ZeltoValue pointer, ZeltoValue value, uint32_t alignment = 0) {
    zelto_Store(body_, pointer, value, alignment, false);
  }
  ZeltoValue Bool(ZeltoValue condition, ZeltoType type) {
    return zelto_ConvertBool1To(body_, condition, type);
  }
  ZeltoValue Signed(ZeltoValue value, ZeltoType type) { return zelto_ConvertTo(body_, value, 1, type, 1); }
  ZeltoValue Unsigned(ZeltoValue value, ZeltoType type) {
    return zelto_ConvertTo(body_, value, 0, type, 0);
  }

  // The same integer expression at 32 and 64 bits (wrapping, shifts within the width):
  //   ((a*7 + b) ^ (a >>s 3)) - (b << 2) + a/s b + a%s b + (a >>u 5) + a/u b - a%u b
  //   + (a << (b & (bits-1)));   then  (r ^ ~b) + -a + min_s(a, b) + (a <u b ? 1 : 2)
  ZeltoValue IntExpression(ZeltoValue a, ZeltoValue b, ZeltoType type, int64_t bits) {
    auto C = [&](int64_t value) { return zelto_ConstantInt(type, value); };
    ZeltoValue r = zelto_Add(body_, zelto_Mul(body_, a, C(7), false), b, false);
    r = zelto_Xor(body_, r, zelto_ShiftRight(body_, a, C(3), true));
    r = zelto_Sub(body_, r, zelto_ShiftLeft(body_, b, C(2)), false);
    r = zelto_Add(body_, r, zelto_Div(body_, a, b, true), false);
    r = zelto_Add(body_, r, zelto_Rem(body_, a, b, true), false);
    r = zelto_Add(body_, r, zelto_ShiftRight(body_, a, C(5), false), false);
    r = zelto_Add(body_, r, zelto_Div(body_, a, b, false), false);
    r = zelto_Sub(body_, r, zelto_Rem(body_, a, b, false), false);
    r = zelto_Add(body_, r, zelto_ShiftLeft(body_, a, zelto_And(body_, b, C(bits - 1))), false);
    r = zelto_Add(body_, zelto_Xor(body_, r, zelto_Not(body_, b)), zelto_Neg(body_, a), false);
    ZeltoValue min = zelto_Select(body_, zelto_CompareLessThan(body_, a, b, false), a, b);
    ZeltoValue order = zelto_Select(body_, zelto_CompareLessThan(body_, a, b, true), C(1), C(2));
    return zelto_Add(body_, zelto_Add(body_, r, min, false), order, false);
  }

  // i32 int_arith(i32 a, i32 b)
  ZeltoValue BuildIntArith() {
    Begin("int_arith", i32_, {i32_, i32_});
    return End(IntExpression(Arg(0), Arg(1), i32_, 32));
  }
  // i64 i64_arith(i64 a, i64 b): the same expression at 64 bits, plus a*b.
  void BuildI64Arith() {
    Begin("i64_arith", i64_, {i64_, i64_});
    ZeltoValue a = Arg(0), b = Arg(1);
    End(zelto_Add(body_, IntExpression(a, b, i64_, 64), zelto_Mul(body_, a, b, false), false));
  }
  // f64 f64_arith(f64 x, f64 y) = ((x*y - x/y) + x*1.25) - -y + (f64)(i32)x
  void BuildF64Arith() {
    Begin("f64_arith", f64_, {f64_, f64_});
    ZeltoValue x = Arg(0), y = Arg(1);
    ZeltoValue r = zelto_Sub(body_, zelto_Mul(body_, x, y, false), zelto_Div(body_, x, y, false), false);
    r = zelto_Add(body_, r, zelto_Mul(body_, x, F64(1.25), false), false);
    r = zelto_Sub(body_, r, zelto_Neg(body_, y), false);
    End(zelto_Add(body_, r, Signed(Signed(x, i32_), f64_), false));
  }
  // f32 f32_arith(f32 x, f32 y, i32 n) = ((x*y + (f32)n) - x/y) + (f32)(u32)n + (f32)((f64)x * 0.1)
  void BuildF32Arith() {
    Begin("f32_arith", f32_, {f32_, f32_, i32_});
    ZeltoValue x = Arg(0), y = Arg(1), n = Arg(2);
    ZeltoValue r = zelto_Add(body_, zelto_Mul(body_, x, y, false), Signed(n, f32_), false);
    r = zelto_Sub(body_, r, zelto_Div(body_, x, y, false), false);
    r = zelto_Add(body_, r, Unsigned(n, f32_), false);
    ZeltoValue wide = zelto_Mul(body_, zelto_ConvertTo(body_, x, 1, f64_, 1), F64(0.1), false);
    End(zelto_Add(body_, r, zelto_ConvertTo(body_, wide, 1, f32_, 1), false));
  }
  // f64 mixed_args(i32 a, f64 b, i64 c, f32 d, i32 e, f64 f, i64 g, i32 h, f32 i, i64 j):
  // the running sum, left to right, of a, b, c, d, e, f, g, h*3.0, i, j*0.5 as doubles.
  void BuildMixedArgs() {
    Begin("mixed_args", f64_, {i32_, f64_, i64_, f32_, i32_, f64_, i64_, i32_, f32_, i64_});
    ZeltoValue terms[10];
    for (uint32_t index = 0; index < 10; ++index)
      terms[index] = Signed(Arg(index), f64_);
    terms[7] = zelto_Mul(body_, terms[7], F64(3.0), false);
    terms[9] = zelto_Mul(body_, terms[9], F64(0.5), false);
    ZeltoValue sum = terms[0];
    for (int index = 1; index < 10; ++index)
      sum = zelto_Add(body_, sum, terms[index], false);
    End(sum);
  }
  // i64 sum_squares(const i32 *p, i32 n): sum of (i64)p[i] * p[i] for i below n.
  void BuildSumSquares() {
    Begin("sum_squares", i64_, {ptr_, i32_});
    ZeltoValue sum = zelto_CreateLocalVariable(body_, i64_, "sum", 0);
    zelto_StoreLocal(body_, sum, I64(0));
    ForIndexBelow(Arg(1), [&](ZeltoValue index) {
      ZeltoValue element = Signed(Load(i32_, Gep(i32_, Arg(0), {index})), i64_);
      zelto_StoreLocal(body_, sum,
                       zelto_Add(body_, zelto_LoadLocal(body_, sum),
                                 zelto_Mul(body_, element, element, false), false));
    });
    End(zelto_LoadLocal(body_, sum));
  }
  // u32 gcd(u32 a, u32 b): Euclid with unsigned remainders.
  void BuildGcd() {
    Begin("gcd", i32_, {i32_, i32_});
    ZeltoValue a = zelto_CreateLocalVariable(body_, i32_, "a", 0);
    ZeltoValue b = zelto_CreateLocalVariable(body_, i32_, "b", 0);
    zelto_StoreLocal(body_, a, Arg(0));
    zelto_StoreLocal(body_, b, Arg(1));
    While([&] { return zelto_CompareNotEqual(body_, zelto_LoadLocal(body_, b), I32(0)); },
          [&] {
            ZeltoValue remainder =
                zelto_Rem(body_, zelto_LoadLocal(body_, a), zelto_LoadLocal(body_, b), false);
            zelto_StoreLocal(body_, a, zelto_LoadLocal(body_, b));
            zelto_StoreLocal(body_, b, remainder);
          });
    End(zelto_LoadLocal(body_, a));
  }
  // i32 classify(i32 x): dense cases 0-7 (a jump table), sparse 100, 1000, -5; default -1.
  void BuildClassify() {
    static const int64_t dense[8] = {3, 14, 15, 92, 65, 35, 89, 79};
    static const int64_t sparse[3][2] = {{100, 1000}, {1000, 7}, {-5, 55}};
    Begin("classify", i32_, {i32_});
    ZeltoLabel other = zelto_CreateLabel(body_, "default");
    ZeltoValue choice = zelto_CreateSwitch(body_, Arg(0), other, 11);
    std::vector<std::pair<ZeltoLabel, int64_t>> targets;
    for (int index = 0; index < 8; ++index) {
      ZeltoLabel label = zelto_CreateLabel(body_, "dense");
      zelto_AddSwitchCase(body_, choice, I32(index), label);
      targets.push_back({label, dense[index]});
    }
    for (const auto &entry : sparse) {
      ZeltoLabel label = zelto_CreateLabel(body_, "sparse");
      zelto_AddSwitchCase(body_, choice, I32(entry[0]), label);
      targets.push_back({label, entry[1]});
    }
    for (const auto &target : targets) {
      zelto_EmitLabel(body_, target.first);
      zelto_Return(body_, I32(target.second));
    }
    zelto_EmitLabel(body_, other);
    End(I32(-1));
  }
  // i32 call_chain(i32 x) = helper(x, 3) + helper(x + 1, x) + int_arith(x, 5)
  //                         + zt_host_add(x, 11), with the internal (fast convention)
  // helper(a, b) = a*a - b and zt_host_add from the harness.
  void BuildCallChain(ZeltoValue intArith) {
    Begin("helper", i32_, {i32_, i32_}, kInternalFast);
    End(zelto_Sub(body_, zelto_Mul(body_, Arg(0), Arg(0), false), Arg(1), false));
    ZeltoValue helper = function_;
    ZeltoFunctionDeclBuilder decl = zelto_BeginFunction(module_, i32_, 0, "zt_host_add");
    zelto_AddFunctionParameter(decl, i32_, "a", false, 0, 0);
    zelto_AddFunctionParameter(decl, i32_, "b", false, 0, 0);
    ZeltoValue host = zelto_EndFunction(decl);

    Begin("call_chain", i32_, {i32_});
    ZeltoValue x = Arg(0);
    ZeltoValue r = Call(helper, {x, I32(3)});
    r = zelto_Add(body_, r, Call(helper, {zelto_Add(body_, x, I32(1), false), x}), false);
    r = zelto_Add(body_, r, Call(intArith, {x, I32(5)}), false);
    End(zelto_Add(body_, r, Call(host, {x, I32(11)}), false));
  }
  // i32 apply(i32 (*fn)(i32), i32 x) = fn(x) + 1
  void BuildApply() {
    Begin("apply", i32_, {ptr_, i32_});
    ZeltoType type = zelto_NewFunctionType(i32_, &i32_, 1);
    End(zelto_Add(body_, CallIndirect(Arg(0), type, {Arg(1)}), I32(1), false));
  }
  // ops: a constant table of three internal C-convention functions (2x, x*x, -x - 7);
  // i32 dispatch(i32 index, i32 x) = ops[index](x).
  void BuildDispatch() {
    Begin("op_double", i32_, {i32_}, kInternalC);
    ZeltoValue twice = End(zelto_Add(body_, Arg(0), Arg(0), false));
    Begin("op_square", i32_, {i32_}, kInternalC);
    ZeltoValue square = End(zelto_Mul(body_, Arg(0), Arg(0), false));
    Begin("op_negate", i32_, {i32_}, kInternalC);
    ZeltoValue negate = End(zelto_Sub(body_, zelto_Neg(body_, Arg(0)), I32(7), false));
    ZeltoType tableType = zelto_NewArrayType(ptr_, 3);
    ZeltoValue table = zelto_CreateGlobalVariable(module_, tableType, Name("ops").c_str(), true,
                                                  ConstantArray(ptr_, {twice, square, negate}),
                                                  false, 0);
    Begin("dispatch", i32_, {i32_, i32_});
    ZeltoValue slot = Gep(tableType, table, {I32(0), Arg(0)});
    ZeltoType type = zelto_NewFunctionType(i32_, &i32_, 1);
    End(CallIndirect(Load(ptr_, slot), type, {Arg(1)}));
  }
  // table: constant [16 x i32]; i32 table_lookup(i32 i) = table[i & 15] * 3 + i
  void BuildTableLookup() {
    std::vector<ZeltoValue> values;
    for (int index = 0; index < 16; ++index)
      values.push_back(I32(1000003 * (index + 1) % 65521 - 30000));
    ZeltoType tableType = zelto_NewArrayType(i32_, 16);
    ZeltoValue table = zelto_CreateGlobalVariable(module_, tableType, Name("table").c_str(), true,
                                                  ConstantArray(i32_, values), false, 4);
    Begin("table_lookup", i32_, {i32_});
    ZeltoValue entry = Load(i32_, Gep(tableType, table, {I32(0), zelto_And(body_, Arg(0), I32(15))}));
    End(zelto_Add(body_, zelto_Mul(body_, entry, I32(3), false), Arg(0), false));
  }
  // counter: a mutable i64 starting at 100; i64 bump(i64 d) adds d and returns the new value.
  void BuildBump() {
    ZeltoValue counter = zelto_CreateGlobalVariable(module_, i64_, Name("counter").c_str(), false,
                                                    I64(100), false, 8);
    Begin("bump", i64_, {i64_});
    ZeltoValue next = zelto_Add(body_, Load(i64_, counter), Arg(0), false);
    Store(counter, next);
    End(next);
  }
  // atomic_counter: an i32 starting at 5; i32 atomic_bump(i32 d) adds d atomically and
  // returns the old value.
  void BuildAtomicBump() {
    ZeltoValue counter = zelto_CreateGlobalVariable(module_, i32_, Name("atomic_counter").c_str(),
                                                    false, I32(5), false, 4);
    Begin("atomic_bump", i32_, {i32_});
    End(zelto_AtomicAdd(body_, counter, Arg(0)));
  }
  // const char *greeting(void): a private constant string.
  void BuildGreeting() {
    Begin("greeting", ptr_, {});
    End(zelto_CreateGlobalString(module_, Name("greeting.text").c_str(), "zelto runs here"));
  }
  // i32 byte_at(i32 i): byte i of a private buffer {1,1,2,3,5,8,13,21,34,55,89,144} seen
  // from its element 2, zero-extended.
  void BuildByteAt() {
    static const uint8_t bytes[] = {1, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144};
    Begin("byte_at", i32_, {i32_});
    ZeltoValue base =
        zelto_CreateGlobalByteBuffer(module_, Name("bytes").c_str(), bytes, sizeof bytes, 2);
    End(Unsigned(Load(i8_, Gep(i8_, base, {Arg(0)})), i32_));
  }
  // void vec_f32(f32 out[4], const f32 a[4], const f32 b[4]):
  //   r = a*b + a; out = {r3, a1 - b2, b1, r0}
  void BuildVecF32() {
    Begin("vec_f32", void_, {ptr_, ptr_, ptr_});
    ZeltoType v4 = zelto_NewVectorType(f32_, 4);
    ZeltoValue a = Load(v4, Arg(1), 4), b = Load(v4, Arg(2), 4);
    ZeltoValue r = zelto_Add(body_, zelto_Mul(body_, a, b, false), a, false);
    static const int lanes[4] = {3, 2, 5, 0};
    ZeltoValue shuffled = zelto_VectorShuffleFixed(body_, r, b, lanes, 4);
    ZeltoValue lane = zelto_Sub(body_, zelto_VectorGetComponentFixed(body_, a, 1),
                                zelto_VectorGetComponentFixed(body_, b, 2), false);
    Store(Arg(0), zelto_VectorSetComponentFixed(body_, shuffled, lane, 1), 4);
    End(nullptr);
  }
  // i32 vec_i32(const i32 a[4], const i32 b[4]): s = a + b; x = s ^ (a * 3);
  // m = x >s b ? x : b, lane by lane; returns m0 + 2*m1 + 3*m2 + 4*m3 (lane index dynamic).
  void BuildVecI32() {
    Begin("vec_i32", i32_, {ptr_, ptr_});
    ZeltoType v4 = zelto_NewVectorType(i32_, 4);
    ZeltoValue a = Load(v4, Arg(0), 4), b = Load(v4, Arg(1), 4);
    ZeltoValue x = zelto_Xor(body_, zelto_Add(body_, a, b, false),
                             zelto_Mul(body_, a, zelto_ConvertToVector(body_, I32(3), 4, false), false));
    ZeltoValue m = zelto_Select(body_, zelto_CompareGreaterThan(body_, x, b, false), x, b);
    ZeltoValue sum = I32(0);
    for (int index = 0; index < 4; ++index)
      sum = zelto_Add(body_, sum,
                      zelto_Mul(body_, zelto_VectorGetComponent(body_, m, I32(index)),
                                I32(index + 1), false),
                      false);
    End(sum);
  }
  // void vec_f64(f64 out[2], const f64 a[2]): out = a*a - a
  void BuildVecF64() {
    Begin("vec_f64", void_, {ptr_, ptr_});
    ZeltoType v2 = zelto_NewVectorType(f64_, 2);
    ZeltoValue a = Load(v2, Arg(1), 8);
    Store(Arg(0), zelto_Sub(body_, zelto_Mul(body_, a, a, false), a, false), 8);
    End(nullptr);
  }
  // void vec_i16(i16 out[8], const i16 a[8], const i16 b[8]): out = (a + b) * a >>u 1,
  // wrapping at 16 bits.
  void BuildVecI16() {
    Begin("vec_i16", void_, {ptr_, ptr_, ptr_});
    ZeltoType v8 = zelto_NewVectorType(i16_, 8);
    ZeltoValue a = Load(v8, Arg(1), 2), b = Load(v8, Arg(2), 2);
    ZeltoValue r = zelto_Mul(body_, zelto_Add(body_, a, b, false), a, false);
    ZeltoValue one = zelto_ConvertToVector(body_, zelto_ConstantInt(i16_, 1), 8, false);
    Store(Arg(0), zelto_ShiftRight(body_, r, one, false), 2);
    End(nullptr);
  }
  // void copy(u8 *dst, const u8 *src, u32 n): memcpy of n bytes (a call of memcpy).
  void BuildCopy() {
    Begin("copy", void_, {ptr_, ptr_, i32_});
    zelto_Memcpy(body_, Arg(0), Arg(1), Unsigned(Arg(2), i64_), 1, false);
    End(nullptr);
  }
  // void copy_block(u64 dst[5], const u64 src[5]): a 40-byte copy, 8-byte aligned.
  void BuildCopyBlock() {
    Begin("copy_block", void_, {ptr_, ptr_});
    zelto_Memcpy(body_, Arg(0), Arg(1), I64(40), 8, false);
    End(nullptr);
  }
  // i32 fcmp_bits(f64 x, f64 y): bit 0 x <o y, 1 x <u y, 2 x == y, 3 x != y (unordered),
  // 4 x >=o y, 5 x >u y, 6 x <=o y, 7 x >=u y.
  void BuildFcmpBits() {
    Begin("fcmp_bits", i32_, {f64_, f64_});
    ZeltoValue x = Arg(0), y = Arg(1);
    ZeltoValue conditions[8] = {
        zelto_CompareLessThan(body_, x, y, false),     zelto_CompareLessThan(body_, x, y, true),
        zelto_CompareEqual(body_, x, y),               zelto_CompareNotEqual(body_, x, y),
        zelto_CompareGreaterOrEqual(body_, x, y, false), zelto_CompareGreaterThan(body_, x, y, true),
        zelto_CompareLessOrEqual(body_, x, y, false),  zelto_CompareGreaterOrEqual(body_, x, y, true)};
    ZeltoValue bits = I32(0);
    for (int index = 0; index < 8; ++index)
      bits = zelto_Or(body_, bits, zelto_ShiftLeft(body_, Bool(conditions[index], i32_), I32(index)));
    End(bits);
  }
  // i64 to_i64(f64 x): truncation towards zero.
  void BuildToI64() {
    Begin("to_i64", i64_, {f64_});
    End(Signed(Arg(0), i64_));
  }
  // f64 from_u64(u64 u)
  void BuildFromU64() {
    Begin("from_u64", f64_, {i64_});
    End(Unsigned(Arg(0), f64_));
  }
  // f32 from_i64_f32(i64 v)
  void BuildFromI64F32() {
    Begin("from_i64_f32", f32_, {i64_});
    End(Signed(Arg(0), f32_));
  }
  // struct point { i32 id; f64 x; f32 y; };
  // f64 sum_points(const struct point *p, i32 n): sum of p[i].x * p[i].y + p[i].id;
  // i64 point_size(void): the struct's size.
  void BuildPoints() {
    ZeltoType point = zelto_CreateStruct(module_, Name("point").c_str(), 0);
    ZeltoStructBodyBuilder members = zelto_BeginStructBody(module_, point, 0);
    zelto_AddStructMember(members, i32_, "id", 0);
    zelto_AddStructMember(members, f64_, "x", 0);
    zelto_AddStructMember(members, f32_, "y", 0);
    zelto_EndStructBody(members, 0);

    Begin("sum_points", f64_, {ptr_, i32_});
    ZeltoValue sum = zelto_CreateLocalVariable(body_, f64_, "sum", 0);
    zelto_StoreLocal(body_, sum, F64(0.0));
    ForIndexBelow(Arg(1), [&](ZeltoValue index) {
      ZeltoValue id = Load(i32_, Gep(point, Arg(0), {index, I32(0)}));
      ZeltoValue x = Load(f64_, Gep(point, Arg(0), {index, I32(1)}));
      ZeltoValue y = Load(f32_, Gep(point, Arg(0), {index, I32(2)}));
      ZeltoValue term =
          zelto_Add(body_, zelto_Mul(body_, x, zelto_ConvertTo(body_, y, 1, f64_, 1), false),
                    Signed(id, f64_), false);
      zelto_StoreLocal(body_, sum, zelto_Add(body_, zelto_LoadLocal(body_, sum), term, false));
    });
    End(zelto_LoadLocal(body_, sum));

    Begin("point_size", i64_, {});
    End(zelto_SizeOf(nullptr, point));
  }

  ZeltoContext context_;
  ZeltoModule module_;
  std::string prefix_;
  bool functionPointers_;
  ZeltoType void_, i8_, i16_, i32_, i64_, f32_, f64_, ptr_;
  ZeltoValue function_ = nullptr;
  ZeltoFunctionBodyBuilder body_ = nullptr;
};

// Builds, checks and emits the module in a fresh context; returns the object's bytes.
std::string BuildObject(const Options &options) {
  ZeltoContext context = zelto_CreateContext();
  ZeltoTargetMachine machine = zelto_CreateTargetMachine(
      options.platform, options.osVersion.c_str(), options.cpu, /*forJit=*/false, options.format,
      /*floatPrecision=*/0, std::max(options.opt, 0), options.floatMode, /*branchProtection=*/0,
      options.threads);
  ZeltoModule module = zelto_BeginModule(context, options.prefix.c_str());
  // Bound first: linkage and calling conventions depend on the triple.
  zelto_SetTargetMachineForModule(module, machine);
  const bool mainModule = options.module == "main";
  if (mainModule)
    ModuleBuilder(context, module, options.prefix, options.functionPointers).BuildAll();
  else if (options.module == "abort")
    BuildAbortModule(context, module, options.prefix, options.abort);
  else if (options.module == "memory")
    BuildMemoryModule(context, module, options.prefix);
  else
    BuildTrampolineModule(context, module, options.prefix);
  zelto_EndModule(module);
  zelto_FinalizeModule(module, machine);
  const int runs = options.opt > 0 || (!mainModule && options.opt == 0)
                       ? (options.optimizeTwice ? 2 : 1)
                       : 0;
  for (int run = 0; run < runs; ++run)
    zelto_OptimizeModule(module, machine, nullptr, ReportRemark, static_cast<uint32_t>(options.opt),
                         false, 0);
  const bool vectorisesAborts = (options.cpu >= 3 && options.cpu <= 6) || options.cpu == 9 ||
                                options.cpu == 11 || options.cpu == 12;
  if (options.module == "abort" && options.opt >= 2 && vectorisesAborts) {
    std::string missing = CheckVectorisedAbort(module);
    if (!missing.empty()) {
      std::fprintf(stderr, "%s\n", missing.c_str());
      zelto_DumpModule(module);
      std::exit(1);
    }
  }

  std::string errors;
  llvm::raw_string_ostream out(errors);
  if (llvm::verifyModule(*reinterpret_cast<llvm::Module *>(module), &out)) {
    std::fprintf(stderr, "the module is not valid IR:\n%s\n", errors.c_str());
    zelto_DumpModule(module);
    std::exit(1);
  }
  std::string object;
  zelto_WriteModuleObjectToMemory(machine, module, &object, AppendBytes, OverwriteBytes);
  zelto_DestroyModule(module);
  zelto_DestroyTargetMachine(machine);
  zelto_DestroyContext(context);
  return object;
}

} // namespace

int main(int argc, char **argv) {
  Options options = ParseOptions(argc, argv);
  std::string object = BuildObject(options);
  if (object.empty()) {
    std::fprintf(stderr, "no object was written\n");
    return 1;
  }
  if (BuildObject(options) != object) {
    std::fprintf(stderr, "two builds of the same module gave different objects\n");
    return 1;
  }
  std::ofstream file(options.output, std::ios::binary | std::ios::trunc);
  file.write(object.data(), static_cast<std::streamsize>(object.size()));
  file.close();
  if (!file) {
    std::fprintf(stderr, "cannot write %s\n", options.output.c_str());
    return 1;
  }
  return 0;
}
