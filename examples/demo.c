/* A small front end driving the library through its C interface, along the whole road:
 * it builds a module with a few functions (arithmetic, a loop, a switch, calls and a global
 * string), optimises a copy of it for each of three targets (x86-64 Linux, AArch64 Android,
 * wasm32) printing the remarks it receives, writes their objects, links the x86-64 object
 * into a shared library with the in-process linker and calls it, and compiles another copy
 * in process and calls that. The optimised x86-64 module is printed as IR on standard error. */
#include "zelto.h"

#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { TYPE_VOID = 0, TYPE_INT = 11, TYPE_POINTER = 17 }; /* built-in type codes */
enum { LINKAGE_EXPORT = 0, LINKAGE_INTERNAL = 6 };
enum { ATTRIBUTE_NOINLINE = 0 };

static ZeltoValue declare(ZeltoModule module, ZeltoType returnType, const char *name,
                          int parameterCount, ZeltoType parameterType, int linkage) {
  static const char *const names[] = {"a", "b", "c"};
  ZeltoFunctionDeclBuilder decl = zelto_BeginFunction(module, returnType, 0, name);
  for (int i = 0; i < parameterCount; ++i)
    zelto_AddFunctionParameter(decl, parameterType, names[i], false, 0, 0);
  ZeltoValue function = zelto_EndFunction(decl);
  zelto_SetFunctionLinkage(function, linkage);
  return function;
}

/* int scale(int a, int b) { return (a + b) * b - a / 2; } */
static ZeltoValue build_scale(ZeltoModule module, ZeltoType i32) {
  ZeltoValue function = declare(module, i32, "scale", 2, i32, LINKAGE_INTERNAL);
  ZeltoFunctionBodyBuilder body = zelto_BeginFunctionBody(function, NULL);
  ZeltoValue a = zelto_LoadArgument(body, 0), b = zelto_LoadArgument(body, 1);
  ZeltoValue product = zelto_Mul(body, zelto_Add(body, a, b, false), b, false);
  ZeltoValue half = zelto_Div(body, a, zelto_ConstantInt(i32, 2), true);
  zelto_Return(body, zelto_Sub(body, product, half, false));
  zelto_EndFunctionBody(body);
  return function;
}

/* int sum_below(int a) { int sum = 0; for (int i = 0; i < a; ++i) sum += i; return sum; } */
static ZeltoValue build_sum_below(ZeltoModule module, ZeltoType i32) {
  ZeltoValue function = declare(module, i32, "sum_below", 1, i32, LINKAGE_INTERNAL);
  ZeltoFunctionBodyBuilder body = zelto_BeginFunctionBody(function, NULL);
  ZeltoValue sum = zelto_CreateLocalVariable(body, i32, "sum", 4);
  ZeltoValue i = zelto_CreateLocalVariable(body, i32, "i", 4);
  zelto_StoreLocal(body, sum, zelto_ConstantInt(i32, 0));
  zelto_StoreLocal(body, i, zelto_ConstantInt(i32, 0));
  ZeltoLabel test = zelto_CreateLabel(body, "loop.test");
  ZeltoLabel loop = zelto_CreateLabel(body, "loop.body");
  ZeltoLabel done = zelto_CreateLabel(body, "loop.done");
  zelto_EmitLabel(body, test);
  ZeltoValue more = zelto_CompareLessThan(body, zelto_LoadLocal(body, i), zelto_LoadArgument(body, 0), false);
  zelto_GotoIfElse(body, more, loop, done);
  zelto_EmitLabel(body, loop);
  zelto_StoreLocal(body, sum, zelto_Add(body, zelto_LoadLocal(body, sum), zelto_LoadLocal(body, i), false));
  zelto_StoreLocal(body, i, zelto_Add(body, zelto_LoadLocal(body, i), zelto_ConstantInt(i32, 1), true));
  zelto_Goto(body, test);
  zelto_EmitLabel(body, done);
  zelto_Return(body, zelto_LoadLocal(body, sum));
  zelto_EndFunctionBody(body);
  return function;
}

/* int classify(int a) { switch (a) { case 0: return 10; case 1: return 20; default: return -1; } } */
static ZeltoValue build_classify(ZeltoModule module, ZeltoType i32) {
  ZeltoValue function = declare(module, i32, "classify", 1, i32, LINKAGE_INTERNAL);
  ZeltoFunctionBodyBuilder body = zelto_BeginFunctionBody(function, NULL);
  ZeltoLabel zero = zelto_CreateLabel(body, "zero");
  ZeltoLabel one = zelto_CreateLabel(body, "one");
  ZeltoLabel other = zelto_CreateLabel(body, "other");
  ZeltoValue choice = zelto_CreateSwitch(body, zelto_LoadArgument(body, 0), other, 2);
  zelto_AddSwitchCase(body, choice, zelto_ConstantInt(i32, 0), zero);
  zelto_AddSwitchCase(body, choice, zelto_ConstantInt(i32, 1), one);
  zelto_EmitLabel(body, zero);
  zelto_Return(body, zelto_ConstantInt(i32, 10));
  zelto_EmitLabel(body, one);
  zelto_Return(body, zelto_ConstantInt(i32, 20));
  zelto_EmitLabel(body, other);
  zelto_Return(body, zelto_ConstantInt(i32, -1));
  zelto_EndFunctionBody(body);
  return function;
}

static ZeltoValue call(ZeltoFunctionBodyBuilder body, ZeltoValue callee, int count, ZeltoValue *arguments) {
  ZeltoCallBuilder builder = zelto_BeginCall(body, callee, 0);
  for (int i = 0; i < count; ++i)
    zelto_AddCallArgument(body, builder, arguments[i]);
  return zelto_EndCall(body, builder);
}

/* int compute(int a) { return classify(a) + scale(sum_below(a), a); } computed in C. */
static int expected_compute(int a) {
  int sum = 0;
  for (int i = 0; i < a; ++i)
    sum += i;
  int classified = a == 0 ? 10 : a == 1 ? 20 : -1;
  return classified + ((sum + a) * a - sum / 2);
}

/* void count_events(int a) { for (int i = 0; i < a; ++i) note(i); } where note, kept out of
 * line, adds its argument to a global counter: the loop cannot be vectorised, and the
 * vectoriser says why. */
static void build_count_events(ZeltoModule module, ZeltoType i32, ZeltoType voidType) {
  ZeltoValue counter = zelto_CreateGlobalVariable(module, i32, "events", false,
                                                  zelto_ConstantInt(i32, 0), false, 4);
  ZeltoValue note = declare(module, voidType, "note", 1, i32, LINKAGE_INTERNAL);
  zelto_SetFunctionAttribute(note, ATTRIBUTE_NOINLINE);
  ZeltoFunctionBodyBuilder body = zelto_BeginFunctionBody(note, NULL);
  ZeltoValue total = zelto_Add(body, zelto_Load(body, i32, counter, 4, false, false, false, false),
                               zelto_LoadArgument(body, 0), false);
  zelto_Store(body, counter, total, 4, true);
  zelto_Return(body, NULL);
  zelto_EndFunctionBody(body);

  ZeltoValue count = declare(module, voidType, "count_events", 1, i32, LINKAGE_EXPORT);
  body = zelto_BeginFunctionBody(count, NULL);
  ZeltoValue i = zelto_CreateLocalVariable(body, i32, "i", 4);
  zelto_StoreLocal(body, i, zelto_ConstantInt(i32, 0));
  ZeltoLabel test = zelto_CreateLabel(body, "loop.test");
  ZeltoLabel loop = zelto_CreateLabel(body, "loop.body");
  ZeltoLabel done = zelto_CreateLabel(body, "loop.done");
  zelto_EmitLabel(body, test);
  zelto_GotoIfElse(body, zelto_CompareLessThan(body, zelto_LoadLocal(body, i), zelto_LoadArgument(body, 0), false),
                   loop, done);
  zelto_EmitLabel(body, loop);
  ZeltoValue index = zelto_LoadLocal(body, i);
  call(body, note, 1, &index);
  zelto_StoreLocal(body, i, zelto_Add(body, index, zelto_ConstantInt(i32, 1), true));
  zelto_Goto(body, test);
  zelto_EmitLabel(body, done);
  zelto_Return(body, NULL);
  zelto_EndFunctionBody(body);
}

static ZeltoModule build_module(ZeltoContext context) {
  ZeltoModule module = zelto_BeginModule(context, "demo");
  ZeltoType i32 = zelto_GetBuiltinType(context, TYPE_INT);
  ZeltoType ptr = zelto_GetBuiltinType(context, TYPE_POINTER);
  ZeltoType voidType = zelto_GetBuiltinType(context, TYPE_VOID);

  ZeltoValue scale = build_scale(module, i32);
  ZeltoValue sum_below = build_sum_below(module, i32);
  ZeltoValue classify = build_classify(module, i32);
  build_count_events(module, i32, voidType);

  /* const char *greeting(void) { return "hello from zelto"; } */
  ZeltoValue greeting = declare(module, ptr, "greeting", 0, NULL, LINKAGE_EXPORT);
  ZeltoFunctionBodyBuilder body = zelto_BeginFunctionBody(greeting, NULL);
  zelto_Return(body, zelto_CreateGlobalString(module, "greeting.text", "hello from zelto"));
  zelto_EndFunctionBody(body);

  ZeltoValue compute = declare(module, i32, "compute", 1, i32, LINKAGE_EXPORT);
  body = zelto_BeginFunctionBody(compute, NULL);
  ZeltoValue a = zelto_LoadArgument(body, 0);
  ZeltoValue sum = call(body, sum_below, 1, &a);
  ZeltoValue scaleArguments[2] = {sum, a};
  ZeltoValue scaled = call(body, scale, 2, scaleArguments);
  zelto_Return(body, zelto_Add(body, call(body, classify, 1, &a), scaled, false));
  zelto_EndFunctionBody(body);
  zelto_EndModule(module);
  return module;
}

static void print_remark(void *user, int32_t code, int32_t severity, const char *location,
                         uint64_t locationLength, const char *message, uint64_t messageLength) {
  (void)location;
  (void)locationLength;
  printf("remark for %s (code %d, severity %d):\n%.*s\n", (const char *)user, code, severity,
         (int)messageLength, message);
}

static void append_bytes(void *user, const char *data, size_t size) {
  fwrite(data, 1, size, (FILE *)user);
}
static void overwrite_bytes(void *user, const char *data, size_t size, uint64_t offset) {
  FILE *file = (FILE *)user;
  long end = ftell(file);
  fseek(file, (long)offset, SEEK_SET);
  fwrite(data, 1, size, file);
  fseek(file, end, SEEK_SET);
}
static void print_linker_output(void *user, const char *text, size_t length) {
  (void)user;
  if (length)
    printf("  linker: %.*s", (int)length, text);
}

struct demo_target {
  const char *name;
  int32_t platform, cpu;
};

/* Optimises a copy of the module for the target, finalises it and writes its object. */
static int emit_object(ZeltoModule module, const struct demo_target *target, const char *path,
                       int printIR) {
  ZeltoTargetMachine machine =
      zelto_CreateTargetMachine(target->platform, "", target->cpu, false, -1, 0, 2, 0, 0, false);
  ZeltoModule copy = zelto_CloneModule(module);
  zelto_SetTargetMachineForModule(copy, machine);
  zelto_OptimizeModule(copy, machine, (void *)target->name, print_remark, 2, false, 0);
  zelto_FinalizeModule(copy, machine);
  FILE *file = fopen(path, "wb+");
  if (!file)
    return 1;
  zelto_WriteModuleObjectToMemory(machine, copy, file, append_bytes, overwrite_bytes);
  printf("%s: %ld bytes of object code in %s\n", target->name, ftell(file), path);
  fclose(file);
  if (printIR)
    zelto_DumpModule(copy);
  zelto_DestroyModule(copy);
  zelto_DestroyTargetMachine(machine);
  return 0;
}

/* Links the x86-64 object into a shared library in process, loads it and calls compute. */
static int run_shared_library(const char *object, const char *library) {
  const char *argv[] = {"ld.lld", "", "ld", "-shared", "-o", library, object};
  if (zelto_Link(7, argv, NULL, print_linker_output) != 0)
    return 1;
  void *handle = dlopen(library, RTLD_NOW);
  if (!handle) {
    printf("dlopen: %s\n", dlerror());
    return 1;
  }
  int (*compute)(int) = (int (*)(int))(uintptr_t)dlsym(handle, "compute");
  const char *(*greeting)(void) = (const char *(*)(void))(uintptr_t)dlsym(handle, "greeting");
  int result = compute ? compute(5) : -1;
  printf("shared library: compute(5) = %d (expected %d), greeting() = \"%s\"\n", result,
         expected_compute(5), greeting ? greeting() : "");
  int failed = result != expected_compute(5) || !greeting || strcmp(greeting(), "hello from zelto");
  dlclose(handle);
  return failed;
}

/* Compiles a copy of the module in process and calls compute. */
static int run_in_process(ZeltoContext context, ZeltoModule module) {
  ZeltoTargetMachine machine = zelto_CreateTargetMachine(2, "", 0, true, -1, 0, 2, 0, 0, false);
  ZeltoJit jit = zelto_CreateJIT(context, machine);
  ZeltoModule copy = zelto_CloneModule(module);
  zelto_SetTargetMachineForModule(copy, machine);
  zelto_FinalizeModule(copy, machine);
  zelto_JITRegisterModule(jit, copy); /* the engine owns the copy from here on */
  int (*compute)(int) =
      (int (*)(int))(uintptr_t)zelto_JITCompileFunction(jit, copy, "compute", NULL);
  int result = compute ? compute(7) : -1;
  printf("jit: compute(7) = %d (expected %d)\n", result, expected_compute(7));
  zelto_DestroyJIT(jit);
  zelto_DestroyTargetMachine(machine);
  return result != expected_compute(7);
}

int main(void) {
  printf("zelto %#x on LLVM %d\n", zelto_GetVersion(), zelto_GetLLVMMajorVersion());
  ZeltoContext context = zelto_CreateContext();
  ZeltoModule module = build_module(context);

  char directory[] = "/tmp/zelto-demo-XXXXXX";
  if (!mkdtemp(directory))
    return 1;
  static const struct demo_target targets[] = {
      {"x86-64 Linux", 2, 4}, {"AArch64 Android", 9, 9}, {"wasm32", 7, 7}};
  static const char *const files[] = {"demo-x86_64.o", "demo-aarch64.o", "demo-wasm32.o"};
  char paths[3][96], library[96];
  int failed = 0;
  for (int t = 0; t < 3; ++t) {
    snprintf(paths[t], sizeof paths[t], "%s/%s", directory, files[t]);
    failed |= emit_object(module, &targets[t], paths[t], t == 0);
  }
  snprintf(library, sizeof library, "%s/libdemo.so", directory);
  failed |= run_shared_library(paths[0], library);
  failed |= run_in_process(context, module);

  for (int t = 0; t < 3; ++t)
    remove(paths[t]);
  remove(library);
  remove(directory);
  zelto_DestroyModule(module);
  zelto_DestroyContext(context);
  printf(failed ? "demo: FAILED\n" : "demo: all results as expected\n");
  return failed;
}
