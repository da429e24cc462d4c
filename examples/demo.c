/* A small front end driving the library through its C interface: it builds a module with a
 * few functions (arithmetic, a loop, a switch, a call and a global string) and prints the
 * module as IR on standard error. */
#include "zelto.h"

#include <stdio.h>

enum { TYPE_INT = 11, TYPE_POINTER = 17 }; /* built-in type codes */
enum { LINKAGE_EXPORT = 0, LINKAGE_INTERNAL = 6 };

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

int main(void) {
  fprintf(stdout, "zelto %#x on LLVM %d\n", zelto_GetVersion(), zelto_GetLLVMMajorVersion());
  ZeltoContext context = zelto_CreateContext();
  ZeltoModule module = zelto_BeginModule(context, "demo");
  ZeltoType i32 = zelto_GetBuiltinType(context, TYPE_INT);
  ZeltoType ptr = zelto_GetBuiltinType(context, TYPE_POINTER);

  ZeltoValue scale = build_scale(module, i32);
  ZeltoValue sum_below = build_sum_below(module, i32);
  ZeltoValue classify = build_classify(module, i32);

  /* const char *greeting(void) { return "hello from zelto"; } */
  ZeltoValue greeting = declare(module, ptr, "greeting", 0, NULL, LINKAGE_EXPORT);
  ZeltoFunctionBodyBuilder body = zelto_BeginFunctionBody(greeting, NULL);
  zelto_Return(body, zelto_CreateGlobalString(module, "greeting.text", "hello from zelto"));
  zelto_EndFunctionBody(body);

  /* int compute(int a) { return classify(a) + scale(sum_below(a), a); } */
  ZeltoValue compute = declare(module, i32, "compute", 1, i32, LINKAGE_EXPORT);
  body = zelto_BeginFunctionBody(compute, NULL);
  ZeltoValue a = zelto_LoadArgument(body, 0);
  ZeltoValue sum = call(body, sum_below, 1, &a);
  ZeltoValue scaleArguments[2] = {sum, a};
  ZeltoValue scaled = call(body, scale, 2, scaleArguments);
  zelto_Return(body, zelto_Add(body, call(body, classify, 1, &a), scaled, false));
  zelto_EndFunctionBody(body);

  zelto_EndModule(module);
  zelto_DumpModule(module);
  zelto_DestroyModule(module);
  zelto_DestroyContext(context);
  return 0;
}
