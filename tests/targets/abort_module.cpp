// The abort test module. Each function is i32 (i32 a, i32 b) and is described next to its
// builder; the harnesses call them through "<prefix>_run" and compute what must happen.
//
// A front end's abort: the runtime's abort function is loaded from "zelto_abort_Ptr" and
// called with two pointers (a message and a site, or the addresses of the offending
// elements), in a block of its own that returns -2 should the abort function return.
#include "abort_module.h"

#include "body_helpers.h"

#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>

#include <functional>
#include <initializer_list>
#include <vector>

namespace {

using zt_build::ConstantArray;

enum : uint32_t { kVoid = 0, kI32 = 11, kI64 = 12, kPtr = 17 };
enum : int { kExport = 0, kInternalC = 6 };
enum : int { kAttrNoInline = 0 };
constexpr uint32_t kDataLength = 8;
constexpr uint32_t kLaneData = 32;
constexpr uint32_t kDebugCodeView = 1;

class AbortModuleBuilder {
public:
  AbortModuleBuilder(ZeltoContext context, ZeltoModule module, std::string prefix)
      : context_(context), module_(module), prefix_(std::move(prefix)) {
    void_ = zelto_GetBuiltinType(context, kVoid);
    i32_ = zelto_GetBuiltinType(context, kI32);
    i64_ = zelto_GetBuiltinType(context, kI64);
    ptr_ = zelto_GetBuiltinType(context, kPtr);
    ZeltoType pair[2] = {ptr_, ptr_};
    abortType_ = zelto_NewFunctionType(void_, pair, 2);
    ZeltoType ints[2] = {i32_, i32_};
    entryType_ = zelto_NewFunctionType(i32_, ints, 2);
  }

  void BuildAll(const AbortModuleOptions &options) {
    abortPointer_ = zelto_CreateGlobalVariable(module_, ptr_, "zelto_abort_Ptr", false, nullptr,
                                               false, 0);
    log_ = zelto_CreateGlobalVariable(module_, i32_, Name("log").c_str(), false, I32(0), false, 4);
    std::vector<ZeltoValue> values;
    for (uint32_t index = 0; index < kDataLength; ++index)
      values.push_back(I32(11 * (index + 1)));
    dataType_ = zelto_NewArrayType(i32_, kDataLength);
    data_ = zelto_CreateGlobalVariable(module_, dataType_, Name("data").c_str(), true,
                                       ConstantArray(i32_, values), false, 4);
    message_ = zelto_CreateGlobalString(module_, Name("message").c_str(), "index out of range");
    BuildGet();
    BuildPair();
    BuildPassHandler();
    BuildScale();
    if (options.contextSave)
      BuildContextSaveEntries();
    BuildRun(options);
  }

  void BuildTrampoline() {
    zelto_CreateGlobalVariable(module_, ptr_, "zelto_abort_Ptr", false, nullptr, false, 0);
    Begin("install_trampoline", void_, {});
    zelto_AbortTrampoline(body_, &module_, 1);
    End(nullptr);
  }

private:
  std::string Name(const char *name) const { return prefix_ + "_" + name; }
  ZeltoValue I32(int64_t value) { return zelto_ConstantInt(i32_, value); }
  ZeltoValue Arg(uint32_t index) { return zelto_LoadArgument(body_, index); }
  ZeltoValue Declare(const std::string &name, ZeltoType result,
                     std::initializer_list<ZeltoType> params, int linkage) {
    ZeltoFunctionDeclBuilder decl = zelto_BeginFunction(module_, result, 0, name.c_str());
    for (ZeltoType param : params)
      zelto_AddFunctionParameter(decl, param, "", false, 0, 0);
    ZeltoValue function = zelto_EndFunction(decl);
    if (linkage >= 0)
      zelto_SetFunctionLinkage(function, linkage);
    return function;
  }
  void Begin(const char *name, ZeltoType result, std::initializer_list<ZeltoType> params,
             int linkage = kExport, ZeltoDebugModule debug = nullptr) {
    function_ = Declare(Name(name), result, params, linkage);
    body_ = zelto_BeginFunctionBody(function_, debug);
  }
  // An entry of the harness: i32 (i32 a, i32 b).
  void BeginEntry(const char *name, ZeltoDebugModule debug = nullptr) {
    Begin(name, i32_, {i32_, i32_}, kExport, debug);
  }
  ZeltoValue End(ZeltoValue result) {
    zelto_Return(body_, result);
    zelto_EndFunctionBody(body_);
    body_ = nullptr;
    return function_;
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
  ZeltoValue Load(ZeltoType type, ZeltoValue pointer) {
    return zelto_Load(body_, type, pointer, 0, false, false, false, false);
  }
  void Store(ZeltoValue pointer, ZeltoValue value) { zelto_Store(body_, pointer, value, 0, false); }
  ZeltoValue Add(ZeltoValue a, ZeltoValue b) { return zelto_Add(body_, a, b, false); }
  ZeltoValue Below(ZeltoValue index, uint32_t length) {
    return zelto_CompareLessThan(body_, index, I32(length), /*unsigned=*/true);
  }
  ZeltoValue DataAt(ZeltoValue index) { return Load(i32_, Gep(dataType_, data_, {I32(0), index})); }
  // log = log * 10 + digit: the side effects in the order they happened.
  void Log(ZeltoValue digit) {
    Store(log_, Add(zelto_Mul(body_, Load(i32_, log_), I32(10), false), digit));
  }
  // Continues where the condition holds; elsewhere aborts with the two pointers and
  // returns -2 should the abort function return.
  void Check(ZeltoValue holds, ZeltoValue first, ZeltoValue second) {
    ZeltoLabel failed = zelto_CreateLabel(body_, "check.failed");
    ZeltoLabel passed = zelto_CreateLabel(body_, "check.passed");
    zelto_GotoIfElse(body_, holds, passed, failed);
    zelto_EmitLabel(body_, failed);
    CallIndirect(Load(ptr_, abortPointer_), abortType_, {first, second});
    zelto_Return(body_, I32(-2));
    zelto_EmitLabel(body_, passed);
  }
  ZeltoValue Site(const char *name) {
    return zelto_CreateGlobalString(module_, Name(name).c_str(), name);
  }

  // get(a): log 1; a checked below 8; log 2; data[a]  (data[k] = 11 (k + 1)).
  void BuildGet() {
    BeginEntry("get");
    Log(I32(1));
    ZeltoValue index = Arg(0);
    Check(Below(index, kDataLength), message_, Site("get"));
    ZeltoValue value = DataAt(index);
    Log(I32(2));
    End(value);
  }
  // pair(a, b): both checks are computed first; log 5 + (b below 8); a checked; log 3;
  // b checked; log 4; data[a] + data[b]. The second abort must not fire before "log 3".
  void BuildPair() {
    BeginEntry("pair");
    ZeltoValue first = Arg(0), second = Arg(1);
    ZeltoValue secondHolds = Below(second, kDataLength);
    ZeltoValue firstHolds = Below(first, kDataLength);
    Log(Add(I32(5), zelto_ConvertBool1To(body_, secondHolds, i32_)));
    Check(firstHolds, message_, Site("pair.a"));
    Log(I32(3));
    Check(secondHolds, message_, Site("pair.b"));
    Log(I32(4));
    End(Add(DataAt(first), DataAt(second)));
  }
  // pass_handler(a): the abort function is loaded first and, when a is not below 8,
  // handed to the harness's zt_observe_handler(pointer, message) as a plain argument (no
  // abort); returns -3 then, else a (or -4 should the pointer be null).
  void BuildPassHandler() {
    ZeltoValue observe = Declare("zt_observe_handler", void_, {ptr_, ptr_}, -1);
    BeginEntry("pass_handler");
    ZeltoValue handler = Load(ptr_, abortPointer_);
    ZeltoLabel other = zelto_CreateLabel(body_, "other");
    ZeltoLabel inRange = zelto_CreateLabel(body_, "in.range");
    zelto_GotoIfElse(body_, Below(Arg(0), kDataLength), inRange, other);
    zelto_EmitLabel(body_, other);
    Call(observe, {handler, message_});
    zelto_Return(body_, I32(-3));
    zelto_EmitLabel(body_, inRange);
    ZeltoValue isNull = zelto_CompareEqual(body_, handler, zelto_ConstantZero(ptr_));
    End(zelto_Select(body_, isNull, I32(-4), Arg(0)));
  }
  // scale(n): for i below n: in[i] checked not negative, aborting with (&out[i], &in[i]);
  // out[i] = in[i] * 3. Returns n. in and out are 32-element i32 arrays of the module.
  void BuildScale() {
    ZeltoType arrayType = zelto_NewArrayType(i32_, kLaneData);
    ZeltoValue in = zelto_CreateGlobalVariable(module_, arrayType, Name("in").c_str(), false,
                                               zelto_ConstantZero(arrayType), false, 16);
    ZeltoValue out = zelto_CreateGlobalVariable(module_, arrayType, Name("out").c_str(), false,
                                                zelto_ConstantZero(arrayType), false, 16);
    BeginEntry("scale");
    ZeltoValue i = zelto_CreateLocalVariable(body_, i32_, "i", 0);
    zelto_StoreLocal(body_, i, I32(0));
    ZeltoLabel test = zelto_CreateLabel(body_, "loop.test");
    ZeltoLabel loop = zelto_CreateLabel(body_, "loop.body");
    ZeltoLabel done = zelto_CreateLabel(body_, "loop.done");
    zelto_EmitLabel(body_, test);
    ZeltoValue index = zelto_LoadLocal(body_, i);
    zelto_GotoIfElse(body_, zelto_CompareLessThan(body_, index, Arg(0), false), loop, done);
    zelto_EmitLabel(body_, loop);
    index = zelto_LoadLocal(body_, i);
    ZeltoValue source = Gep(i32_, in, {index});
    ZeltoValue target = Gep(i32_, out, {index});
    ZeltoValue value = Load(i32_, source);
    Check(zelto_CompareGreaterOrEqual(body_, value, I32(0), false), target, source);
    Store(target, zelto_Mul(body_, value, I32(3), false));
    zelto_StoreLocal(body_, i, Add(index, I32(1)));
    zelto_Goto(body_, test);
    zelto_EmitLabel(body_, done);
    End(Arg(0));
  }
  // Windows x64 entries whose exported names save the XMM context:
  // export_get(a): calls the harness's zt_clobber_xmm, which leaves xmm6-xmm15 changed,
  // then a checked below 8; data[a]. It carries debug information, which marks it as an
  // entry of the module. call_via_table(a): export_get(a) through a table that the runtime
  // could change, as it would a table of callbacks.
  void BuildContextSaveEntries() {
    ZeltoValue clobber = Declare("zt_clobber_xmm", void_, {}, -1);
    ZeltoDebugModule debug =
        zelto_CreateDebugModule(module_, kDebugCodeView, "abort.src", "/src", "abort tests");
    ZeltoDebugMetadata file = zelto_CreateDebugFile(debug, "abort.src", "/src", nullptr, 0);
    ZeltoDebugMetadata intType = zelto_GetDebugBuiltinType(debug, kI32);
    ZeltoDebugFunctionBuilder subprogram = zelto_BeginDebugFunction(
        debug, "export_get", Name("export_get").c_str(), intType, file, -1);
    zelto_AddDebugFunctionParameter(subprogram, intType, "a");
    zelto_AddDebugFunctionParameter(subprogram, intType, "b");
    ZeltoDebugMetadata scope = zelto_EndDebugFunction(subprogram, file, 10);

    BeginEntry("export_get", debug);
    zelto_SetCurrentDebugLocation(body_, scope, 11);
    Call(clobber, {});
    ZeltoValue index = Arg(0);
    zelto_SetCurrentDebugLocation(body_, scope, 12);
    Check(Below(index, kDataLength), message_, Site("export_get"));
    ZeltoValue exportGet = End(DataAt(index));
    zelto_FinalizeDebugModule(debug, 1);
    zelto_DestroyDebugModule(debug);

    ZeltoType tableType = zelto_NewArrayType(ptr_, 1);
    ZeltoValue table = zelto_CreateGlobalVariable(module_, tableType, Name("table").c_str(), false,
                                                  ConstantArray(ptr_, {exportGet}), false, 8);
    BeginEntry("call_via_table");
    ZeltoValue callee = Load(ptr_, Gep(tableType, table, {I32(0), I32(0)}));
    End(CallIndirect(callee, entryType_, {Arg(0), I32(0)}));
    zelto_EnableContextSavePassForModule(module_);
  }
  // run(fn, a, b) = fn(a, b). With long jumps it first sets the context that
  // zelto_get_ptr_context returns and gives -1 when an abort jumps back to it. The getter
  // reads the context's address from "<prefix>_current_context" and is kept out of
  // inlining, as a runtime's getter of per-thread state would be, so that it is still
  // there when the abort passes call it.
  void BuildRun(const AbortModuleOptions &options) {
    if (!options.longJumps) {
      Begin("run", i32_, {ptr_, i32_, i32_});
      End(CallIndirect(Arg(0), entryType_, {Arg(1), Arg(2)}));
      return;
    }
    ZeltoType bufferType = zelto_NewArrayType(i64_, 64);
    ZeltoValue buffer = zelto_CreateGlobalVariable(module_, bufferType, Name("context").c_str(),
                                                   false, zelto_ConstantZero(bufferType), false, 16);
    ZeltoValue current = zelto_CreateGlobalVariable(
        module_, ptr_, Name("current_context").c_str(), false, buffer, false, 8);
    ZeltoValue getter = Declare("zelto_get_ptr_context", ptr_, {}, kInternalC);
    zelto_SetFunctionAttribute(getter, kAttrNoInline);
    if (options.perCpuGetter)
      zelto_RenameFunctionForOneDefinition(getter);
    body_ = zelto_BeginFunctionBody(getter, nullptr);
    zelto_Return(body_, Load(ptr_, current));
    zelto_EndFunctionBody(body_);

    Begin("run", i32_, {ptr_, i32_, i32_});
    ZeltoValue context = Call(getter, {});
    Store(context, zelto_GetFramePointer(body_));
    Store(Gep(ptr_, context, {I32(2)}), zelto_GetStackPointer(body_));
    ZeltoValue jumped = zelto_CompareNotEqual(body_, zelto_SetJump(body_, context), I32(0));
    ZeltoLabel back = zelto_CreateLabel(body_, "jumped.back");
    ZeltoLabel call = zelto_CreateLabel(body_, "call");
    zelto_GotoIfElse(body_, jumped, back, call);
    zelto_EmitLabel(body_, back);
    zelto_Return(body_, I32(-1));
    zelto_EmitLabel(body_, call);
    // A candidate for a tail call, were it not for the set-jump: the jump back needs this
    // frame.
    End(zt_build::EmitCall(body_, Arg(0), entryType_, {Arg(1), Arg(2)}, 0));
  }

  ZeltoContext context_;
  ZeltoModule module_;
  std::string prefix_;
  ZeltoType void_, i32_, i64_, ptr_, abortType_, entryType_, dataType_ = nullptr;
  ZeltoValue abortPointer_ = nullptr, log_ = nullptr, data_ = nullptr, message_ = nullptr;
  ZeltoValue function_ = nullptr;
  ZeltoFunctionBodyBuilder body_ = nullptr;
};

} // namespace

void BuildAbortModule(ZeltoContext context, ZeltoModule module, const std::string &prefix,
                      const AbortModuleOptions &options) {
  AbortModuleBuilder(context, module, prefix).BuildAll(options);
}

void BuildTrampolineModule(ZeltoContext context, ZeltoModule module, const std::string &prefix) {
  AbortModuleBuilder(context, module, prefix).BuildTrampoline();
}

std::string CheckVectorisedAbort(ZeltoModule module) {
  // A lane variant, or its body inlined: the lowest set lane found by an unsigned minimum.
  for (const llvm::Function &function : *reinterpret_cast<llvm::Module *>(module)) {
    llvm::StringRef name = function.getName();
    if (!function.use_empty() &&
        (name.starts_with("morva.zelto.conditional.abort.4") ||
         name.starts_with("morva.zelto.conditional.abort.8") ||
         name.starts_with("llvm.vector.reduce.umin.v4") ||
         name.starts_with("llvm.vector.reduce.umin.v8")))
      return "";
  }
  return "the checked loop of scale does not abort through 4- or 8-lane code";
}
