/* zelto: a compiler back end over LLVM, driven through a flat C interface.
 *
 * Every object crosses the interface as an opaque handle. Values (instructions,
 * constants, arguments, functions, global variables and locals) share the one handle
 * type ZeltoValue; labels are basic blocks. This header compiles as C99 and as C++.
 *
 * Codes that functions take are named below beside the functions (ZELTO_... constants);
 * the functions take them as plain integers. README.md ("Using the library") gives the
 * order of calls.
 *
 * Ownership: the client owns contexts, modules, target machines, just-in-time engines and
 * debug modules and destroys them with their Destroy functions, modules, engines and debug
 * modules before their context. Builder records live from their Begin to their End call.
 * The one exception is zelto_JITRegisterModule, which hands a module to the engine.
 *
 * Threads: a context, its modules and its builders belong to one thread at a time; threads
 * may work in contexts of their own at the same time (reading, building, optimising,
 * emitting, compiling in process). zelto_Link must not run while another thread uses the
 * library: each link resets LLVM's process-wide options while it runs.
 *
 * Callbacks get the user pointer given with them back as their first argument (except the
 * fatal-error handler, the code listing and the external-function listing) and are called
 * on the caller's thread, during the call that was given them. Texts they receive live only
 * until they return and are not NUL-terminated unless the callback says so. */
#ifndef ZELTO_H
#define ZELTO_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#if defined(ZELTO_BUILDING_LIBRARY)
#define ZELTO_API __attribute__((visibility("default")))
#else
#define ZELTO_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Handles ---- */
typedef struct ZeltoOpaqueContext *ZeltoContext;
typedef struct ZeltoOpaqueModule *ZeltoModule;
typedef struct ZeltoOpaqueType *ZeltoType;
typedef struct ZeltoOpaqueValue *ZeltoValue;
typedef struct ZeltoOpaqueLabel *ZeltoLabel;
typedef struct ZeltoOpaqueFunctionDeclBuilder *ZeltoFunctionDeclBuilder;
typedef struct ZeltoOpaqueStructBodyBuilder *ZeltoStructBodyBuilder;
typedef struct ZeltoOpaqueFunctionBodyBuilder *ZeltoFunctionBodyBuilder;
typedef struct ZeltoOpaqueCallBuilder *ZeltoCallBuilder;
typedef struct ZeltoOpaqueConstantAggregateBuilder *ZeltoConstantAggregateBuilder;
typedef struct ZeltoOpaqueDebugModule *ZeltoDebugModule;
typedef struct ZeltoOpaqueDebugFunctionBuilder *ZeltoDebugFunctionBuilder;
typedef struct ZeltoOpaqueDebugStructBodyBuilder *ZeltoDebugStructBodyBuilder;
/* Debug nodes (files, scopes, types, subprograms) and variable declarations. */
typedef struct ZeltoOpaqueDebugMetadata *ZeltoDebugMetadata;
typedef struct ZeltoOpaqueDebugRecord *ZeltoDebugRecord;
typedef struct ZeltoOpaqueTargetMachine *ZeltoTargetMachine;
typedef struct ZeltoOpaqueJit *ZeltoJit;

/* Receives the NUL-terminated message of an unrecoverable failure (the library's own or
 * LLVM's); when it returns the process ends. Without a handler the message goes to the
 * standard error stream as "LLVM ERROR: <message>". Failures of LLVM's reader, verifier,
 * code generator and linker on malformed input do not come here and do not end the
 * process: reading gives null, verification and linking 1, each with a message, and code
 * generation writes its message to the standard error stream. */
typedef void (*ZeltoFatalErrorHandler)(const char *message);

/* ---- Version queries, context, embedded modules and error handler ---- */
ZELTO_API int zelto_GetVersion(void);
ZELTO_API int zelto_GetLLVMMajorVersion(void);
ZELTO_API int zelto_GetStubArchitecture(void);
ZELTO_API ZeltoContext zelto_CreateContext(void);
ZELTO_API void zelto_DestroyContext(ZeltoContext context);
/* The first context of the process also sets the LLVM options the library runs with
 * ("-x86-asm-syntax=intel", "-disable-nounwind-inference", and the readers' own debug-info
 * upgrade off: zelto_ReadModule upgrades instead) and registers the targets. */
ZELTO_API ZeltoModule zelto_GetSharedModule(ZeltoContext context);
/* Only the first call of the process installs a handler; later calls, also after
 * zelto_RemoveErrorHandler, change nothing. */
ZELTO_API void zelto_InstallErrorHandler(ZeltoFatalErrorHandler handler);
ZELTO_API void zelto_RemoveErrorHandler(void);

/* ---- Modules and global variables ---- */
ZELTO_API ZeltoModule zelto_BeginModule(ZeltoContext context, const char *name);
ZELTO_API void zelto_EndModule(ZeltoModule module);
ZELTO_API ZeltoModule zelto_CloneModule(ZeltoModule module);
ZELTO_API void zelto_DestroyModule(ZeltoModule module);
ZELTO_API void zelto_DumpModule(ZeltoModule module);
/* Copies "llvm.module.flags", "llvm.dbg.cu" and "Debug Info Version" from source, each only
 * when the destination has none of that name. */
ZELTO_API void zelto_CopyDebugInfoModule(ZeltoModule destination, ZeltoModule source);
/* Private constant byte buffers; the result points at byte `index` (0 for strings, which
 * keep their terminating zero). */
ZELTO_API ZeltoValue zelto_CreateGlobalString(ZeltoModule module, const char *name,
                                             const char *text);
ZELTO_API ZeltoValue zelto_CreateGlobalByteBuffer(ZeltoModule module, const char *name,
                                                 const uint8_t *bytes, uint32_t length,
                                                 uint32_t index);
/* An external global; initializer may be null. The alignment becomes the largest power of
 * two not above max(alignment, 16). */
ZELTO_API ZeltoValue zelto_CreateGlobalVariable(ZeltoModule module, ZeltoType type,
                                               const char *name, bool isConstant,
                                               ZeltoValue initializer,
                                               bool externallyInitialized, uint32_t alignment);
/* Called once per global variable with the module and the global. */
typedef void (*ZeltoModuleGlobalCallback)(void *userData, ZeltoModule module, ZeltoValue global);
/* Calls the callback for each global variable in module order; it must not erase the global
 * it is given. */
ZELTO_API void zelto_ForEachModuleGlobal(ZeltoModule module, void *userData,
                                         ZeltoModuleGlobalCallback callback);
/* Clones the source's globals (with their initializers and the globals they reach) into the
 * destination. With merge, a global the destination already has by name (not internal or
 * private) is not cloned; it takes the source's alignment when that is larger. */
ZELTO_API void zelto_CloneGlobals(ZeltoModule source, ZeltoModule destination, bool merge);
/* Linkage codes of zelto_SetGlobalVariableLinkage; every code also gives default visibility. */
enum ZeltoGlobalLinkage {
  ZELTO_GLOBAL_LINKAGE_EXPORT = 0,   /* external, DLL export */
  ZELTO_GLOBAL_LINKAGE_EXTERNAL = 1, /* external, not dso_local, and no longer constant */
  ZELTO_GLOBAL_LINKAGE_PRIVATE = 2,  /* private, dso_local; also every unknown code */
  ZELTO_GLOBAL_LINKAGE_INTERNAL = 3  /* internal, dso_local */
};
ZELTO_API void zelto_SetGlobalVariableLinkage(ZeltoValue global, int code);
ZELTO_API void zelto_ClearGlobalVariableInitialiser(ZeltoValue global);
/* (end of section: Modules and global variables) */


/* ---- Types ---- */
/* Built-in type codes of zelto_GetBuiltinType and zelto_GetDebugBuiltinType: the IR type,
 * and the front-end type the debug type describes. Any other code is a fatal error. */
enum ZeltoBuiltinType {
  ZELTO_TYPE_VOID = 0,
  ZELTO_TYPE_BOOL = 1,     /* i1 */
  ZELTO_TYPE_BOOL8 = 2,    /* i8: a bool stored in 8 bits */
  ZELTO_TYPE_BOOL16 = 3,   /* i16: a bool stored in 16 bits */
  ZELTO_TYPE_BOOL32 = 4,   /* i32: a bool stored in 32 bits */
  ZELTO_TYPE_BYTE = 5,     /* i8, unsigned */
  ZELTO_TYPE_USHORT = 6,   /* i16, unsigned */
  ZELTO_TYPE_UINT = 7,     /* i32, unsigned */
  ZELTO_TYPE_ULONG = 8,    /* i64, unsigned */
  ZELTO_TYPE_SBYTE = 9,    /* i8, signed */
  ZELTO_TYPE_SHORT = 10,   /* i16, signed */
  ZELTO_TYPE_INT = 11,     /* i32, signed */
  ZELTO_TYPE_LONG = 12,    /* i64, signed */
  ZELTO_TYPE_FLOAT = 13,   /* float */
  ZELTO_TYPE_DOUBLE = 14,  /* double */
  ZELTO_TYPE_METADATA = 15, /* metadata (no debug type) */
  ZELTO_TYPE_HALF = 16,    /* half */
  ZELTO_TYPE_POINTER = 17, /* ptr of address space 0 */
  ZELTO_TYPE_UINT128 = 18  /* i128, unsigned */
};
ZELTO_API ZeltoType zelto_GetBuiltinType(ZeltoContext context, uint32_t code);
/* The opaque pointer type of address space 0; the type only supplies the context. */
ZELTO_API ZeltoType zelto_NewPointerType(ZeltoType type);
ZELTO_API ZeltoType zelto_NewVectorType(ZeltoType elementType, uint32_t laneCount);
ZELTO_API ZeltoType zelto_NewArrayType(ZeltoType elementType, uint32_t elementCount);
ZELTO_API ZeltoType zelto_NewFunctionType(ZeltoType returnType, const ZeltoType *parameterTypes,
                                          uint32_t parameterCount);
/* The packed literal struct {first, second}. */
ZELTO_API ZeltoType zelto_CreatePairType(ZeltoType first, ZeltoType second);
/* A new named struct (LLVM makes the name unique) with its alias metadata "mzaa.<name>"
 * holding the flag (read by the system's alias analysis: non-zero marks a struct whose
 * fields it may tell apart); its body is given with Begin/AddStructMember/
 * EndStructBody. */
ZELTO_API ZeltoType zelto_CreateStruct(ZeltoModule module, const char *name, int flag);
/* flag is recorded and not read. */
ZELTO_API ZeltoStructBodyBuilder zelto_BeginStructBody(ZeltoModule module, ZeltoType structType,
                                                      int flag);
/* aliasValue: 0 to 3; any other value is a fatal error. The optimiser relies on what a
 * non-zero value promises: the memory reached through the member's pointers (the member
 * itself, or the pointer members of a struct-typed member) is never reached through another
 * member with a non-zero value of the same struct object, at any time; 2 promises it also
 * for the memory reached through the pointers stored in that memory. The struct's flag
 * promises that memory reached through its members' pointers is never reached through a
 * pointer to the struct object (its own memory, or its neighbours' in an array). Pointers are
 * matched to members through the debug types of parameters, results and globals and the
 * pairs of zelto_BindTypeAndDebugType. */
ZELTO_API void zelto_AddStructMember(ZeltoStructBodyBuilder builder, ZeltoType type,
                                     const char *name, int aliasValue);
/* Sets the body (packed when non-zero) and frees the builder. */
ZELTO_API void zelto_EndStructBody(ZeltoStructBodyBuilder builder, int packed);
ZELTO_API uint32_t zelto_TypeAlignment(ZeltoModule module, ZeltoType type);
ZELTO_API uint64_t zelto_TypeAllocSize(ZeltoModule module, ZeltoType type);
ZELTO_API void zelto_DumpType(ZeltoType type);
ZELTO_API ZeltoType zelto_GetTypeOfValue(ZeltoValue value);
ZELTO_API bool zelto_IsVectorType(ZeltoType type);
ZELTO_API ZeltoType zelto_GetArrayElementType(ZeltoType arrayType);
ZELTO_API uint32_t zelto_GetArrayElementCount(ZeltoType arrayType);
/* (end of section: Types) */


/* ---- Function declarations and function settings ---- */
/* Declaring a function: Begin, one AddFunctionParameter per parameter (with the optional
 * range and pointee type of the last one added), End creates the function (external, C
 * calling convention) and frees the builder. flags is recorded and not read. noAlias adds
 * noalias to a pointer parameter and marks the parameter in the function's "mzaa."
 * metadata whatever its type. */
ZELTO_API ZeltoFunctionDeclBuilder zelto_BeginFunction(ZeltoModule module, ZeltoType returnType,
                                                       int flags, const char *name);
/* Parameter extensions (extension of zelto_AddFunctionParameter). */
enum ZeltoParameterExtension {
  ZELTO_EXTENSION_NONE = 0, /* also every unknown code */
  ZELTO_EXTENSION_SIGN = 1, /* signext */
  ZELTO_EXTENSION_ZERO = 2  /* zeroext */
};
/* Parameter kinds (kind of zelto_AddFunctionParameter). */
enum ZeltoParameterKind {
  ZELTO_PARAMETER_PLAIN = 0,   /* also every unknown code */
  ZELTO_PARAMETER_BYVAL = 1,   /* byval of the pointee type, dereferenceable, nonnull, not
                                  captured; needs zelto_AddPointeeTypeToLastParameter */
  ZELTO_PARAMETER_SRET = 2,    /* sret, likewise: the slot is storage no other pointer
                                  reaches during the call, which the optimiser relies on */
  ZELTO_PARAMETER_INREG = 3,   /* inreg */
  ZELTO_PARAMETER_NONNULL = 4  /* nonnull and not captured */
};
ZELTO_API void zelto_AddFunctionParameter(ZeltoFunctionDeclBuilder builder, ZeltoType type,
                                          const char *name, bool noAlias, int extension,
                                          int kind);
/* Signedness codes of range assumptions and conversions (other values are unsigned). */
enum ZeltoSignedness {
  ZELTO_UNSIGNED = 0,
  ZELTO_SIGNED = 1
};
/* The parameter lies in [low, high] (constants; compared signed or unsigned); the body gets
 * llvm.assume calls for it at zelto_EndFunctionBody. */
ZELTO_API void zelto_AddIntRangeAssumptionToLastParameter(ZeltoFunctionDeclBuilder builder,
                                                          int signedness, ZeltoValue low,
                                                          ZeltoValue high);
ZELTO_API void zelto_AddPointeeTypeToLastParameter(ZeltoFunctionDeclBuilder builder,
                                                   ZeltoType type);
/* The function's "zelto.index.meta" value (the last call wins). */
ZELTO_API void zelto_AddInt64MetadataToFunction(ZeltoFunctionDeclBuilder builder, int64_t value);
ZELTO_API ZeltoValue zelto_EndFunction(ZeltoFunctionDeclBuilder builder);
/* Linkage codes of zelto_SetFunctionLinkage; the result depends on the module's triple, so
 * set it after binding the module. Other codes change nothing. "Fast" is fastcc, or
 * x86_vectorcallcc on Windows x86 triples. */
enum ZeltoFunctionLinkage {
  ZELTO_LINKAGE_EXPORT = 0,      /* external, DLL export, C (protected and dso_local on
                                    PlayStation triples) */
  ZELTO_LINKAGE_EXTERNAL = 1,    /* external, C (protected and dso_local on PlayStation) */
  ZELTO_LINKAGE_INTERNAL = 2,    /* internal, local_unnamed_addr, dso_local, fast */
  ZELTO_LINKAGE_INTERNAL_3 = 3,  /* as 2 */
  ZELTO_LINKAGE_IMPORT = 4,      /* external, DLL import, C */
  ZELTO_LINKAGE_LINKONCE_ODR = 5, /* linkonce_odr, local_unnamed_addr, fast, with a COMDAT
                                    of its own name (none on Mach-O); on i686 Android as 3 */
  ZELTO_LINKAGE_INTERNAL_C = 6   /* internal, local_unnamed_addr, dso_local, C */
};
ZELTO_API void zelto_SetFunctionLinkage(ZeltoValue function, int code);
/* Function attribute codes of zelto_SetFunctionAttribute; other codes change nothing. */
enum ZeltoFunctionAttribute {
  ZELTO_ATTRIBUTE_NOINLINE = 0,      /* noinline, without alwaysinline and inlinehint */
  ZELTO_ATTRIBUTE_ALWAYSINLINE = 1,
  ZELTO_ATTRIBUTE_INLINEHINT = 2,
  ZELTO_ATTRIBUTE_OPTNONE = 3,
  ZELTO_ATTRIBUTE_READONLY = 4,      /* memory effects limited to reading */
  ZELTO_ATTRIBUTE_ARGMEMONLY = 5,    /* memory effects limited to argument memory */
  ZELTO_ATTRIBUTE_NOALIAS_RETURN = 6,
  ZELTO_ATTRIBUTE_NORETURN = 7,
  ZELTO_ATTRIBUTE_COLD = 8,
  /* "zelto.spmd", then as ZELTO_ATTRIBUTE_NOINLINE. The function is written for one lane
   * of a data-parallel loop, and the front end calls it only from such loops: optimisation
   * (level 2 and above) marks the innermost loop around each call parallel (no dependence
   * through memory between its iterations, the function's accesses included), forces its
   * vectorisation, hoists the function's side-effect-free instructions out of conditions,
   * inlines the calls and drops the function when no use is left; alias analysis counts
   * its calls as touching no memory that the caller's other accesses see. */
  ZELTO_ATTRIBUTE_SPMD = 9,
  ZELTO_ATTRIBUTE_NO_INLINE_LINE_TABLES = 10 /* "no-inline-line-tables" */
};
ZELTO_API void zelto_SetFunctionAttribute(ZeltoValue function, int code);
/* Parameter attribute codes of zelto_SetParameterAttribute (parameterIndex from 0); other
 * codes change nothing. */
enum ZeltoParameterAttribute {
  ZELTO_PARAMETER_ATTRIBUTE_NOCAPTURE = 0, /* captures(none) */
  ZELTO_PARAMETER_ATTRIBUTE_READONLY = 1,
  ZELTO_PARAMETER_ATTRIBUTE_NONNULL = 2
};
ZELTO_API void zelto_SetParameterAttribute(ZeltoValue function, int parameterIndex, int code);
/* Stack-protector levels; each sets "stack-protector-buffer-size" to bufferSize. Other
 * levels change nothing. */
enum ZeltoStackProtectorLevel {
  ZELTO_STACK_PROTECTOR_NONE = 0,
  ZELTO_STACK_PROTECTOR_SSP = 1,
  ZELTO_STACK_PROTECTOR_STRONG = 2, /* sspstrong */
  ZELTO_STACK_PROTECTOR_ALL = 3     /* sspreq */
};
ZELTO_API void zelto_SetFunctionStackProtectorLevel(ZeltoValue function, int level,
                                                    uint32_t bufferSize);
/* Platform-invoke information: the attachment "pinvokeInfo" = {library, entry name} (null
 * texts are empty). */
ZELTO_API void zelto_SetFunctionLibraryAndName(ZeltoValue function, const char *library,
                                               const char *entryName);
/* Has no effect: the floating-point mode is the target machine's (zelto_CreateTargetMachine). */
ZELTO_API void zelto_SetFunctionFloatMode(ZeltoValue function, int mode);
ZELTO_API void zelto_DumpFunction(ZeltoValue function);
ZELTO_API ZeltoValue zelto_FindFunctionByName(ZeltoModule module, const char *name);
ZELTO_API ZeltoType zelto_GetFunctionType(ZeltoValue function);
ZELTO_API uint32_t zelto_GetFunctionTypeParameterCount(ZeltoType functionType);
ZELTO_API bool zelto_IsFunctionWithVoidReturnType(ZeltoValue function);
/* An empty name removes the name. */
ZELTO_API void zelto_SetFunctionName(ZeltoValue value, const char *name);
/* Leaves an external declaration: the body, the COMDAT and the debug subprogram go; the
 * other metadata attachments ("zelto.index.meta", the per-CPU tag, ...) stay. */
ZELTO_API void zelto_DeleteFunctionBody(ZeltoValue function);
/* A declaration at the end of the module with the function's type, linkage, attributes,
 * metadata and argument names, and the C calling convention; an empty name is no name. */
ZELTO_API ZeltoValue zelto_CopyFunctionSignature(ZeltoValue function, const char *newName);
/* The operand count of the function's "zelto.index.meta" (0 without it), and an operand
 * (-1 without it, or past the count). */
ZELTO_API int zelto_GetMetaCount(ZeltoValue function);
ZELTO_API int64_t zelto_GetMetaIndex(ZeltoValue function, uint32_t operandIndex);
/* Tags the function ("morva.zelto.target.meta") as compiled once per CPU; optimisation
 * renames it per CPU. */
ZELTO_API void zelto_RenameFunctionForOneDefinition(ZeltoValue function);
/* (end of section: Function declarations and function settings) */


/* ---- Function bodies, labels and control flow ---- */
/* A body is built between BeginFunctionBody (a new "entry" block; debugModule may be null)
 * and EndFunctionBody, which turns the parameters' range assumptions into llvm.assume calls
 * at the top of the entry block and frees the builder. Locals are stack slots at the top of
 * the entry block (alignment in bytes, rounded down to a power of two; 0 the type's own). */
ZELTO_API ZeltoFunctionBodyBuilder zelto_BeginFunctionBody(ZeltoValue function,
                                                           ZeltoDebugModule debugModule);
ZELTO_API void zelto_EndFunctionBody(ZeltoFunctionBodyBuilder builder);
ZELTO_API ZeltoValue zelto_CreateLocalVariable(ZeltoFunctionBodyBuilder builder, ZeltoType type,
                                               const char *name, uint32_t alignment);
ZELTO_API ZeltoValue zelto_LoadLocal(ZeltoFunctionBodyBuilder builder, ZeltoValue local);
/* A zero aggregate is stored with memset. */
ZELTO_API void zelto_StoreLocal(ZeltoFunctionBodyBuilder builder, ZeltoValue local,
                                ZeltoValue value);
ZELTO_API ZeltoValue zelto_LoadLocalAddress(ZeltoFunctionBodyBuilder builder, ZeltoValue local);
/* The argument itself, or a load from its stack slot once parameters are mirrored. */
ZELTO_API ZeltoValue zelto_LoadArgument(ZeltoFunctionBodyBuilder builder, uint32_t index);
ZELTO_API ZeltoLabel zelto_CreateLabel(ZeltoFunctionBodyBuilder builder, const char *name);
/* Branches to the label when the current block has no terminator yet, then continues there. */
ZELTO_API void zelto_EmitLabel(ZeltoFunctionBodyBuilder builder, ZeltoLabel label);
ZELTO_API void zelto_Goto(ZeltoFunctionBodyBuilder builder, ZeltoLabel label);
ZELTO_API void zelto_GotoIfElse(ZeltoFunctionBodyBuilder builder, ZeltoValue condition,
                                ZeltoLabel trueLabel, ZeltoLabel falseLabel);
/* A null value or a value of void type returns nothing. */
ZELTO_API void zelto_Return(ZeltoFunctionBodyBuilder builder, ZeltoValue value);
ZELTO_API void zelto_Unreachable(ZeltoFunctionBodyBuilder builder);
/* caseCount only reserves room for cases. */
ZELTO_API ZeltoValue zelto_CreateSwitch(ZeltoFunctionBodyBuilder builder, ZeltoValue value,
                                        ZeltoLabel defaultLabel, int caseCount);
ZELTO_API void zelto_AddSwitchCase(ZeltoFunctionBodyBuilder builder, ZeltoValue switchInstruction,
                                   ZeltoValue caseValue, ZeltoLabel label);
/* Non-local jumps need a module bound to a target machine: AArch64 CPUs call the C library's
 * setjmp and longjmp, other CPUs LLVM's SjLj intrinsics. No terminator follows LongJump. */
ZELTO_API ZeltoValue zelto_SetJump(ZeltoFunctionBodyBuilder builder, ZeltoValue buffer);
ZELTO_API void zelto_LongJump(ZeltoFunctionBodyBuilder builder, ZeltoValue buffer);
ZELTO_API ZeltoValue zelto_GetStackPointer(ZeltoFunctionBodyBuilder builder);
ZELTO_API ZeltoValue zelto_GetFramePointer(ZeltoFunctionBodyBuilder builder);
ZELTO_API ZeltoValue zelto_DebugTrap(ZeltoFunctionBodyBuilder builder);
ZELTO_API void zelto_DumpValue(ZeltoValue value);
/* (end of section: Function bodies) */


/* ---- Instructions: arithmetic, comparisons, conversions, memory and constants ---- */
/* Each operation picks its integer or floating-point instruction by the operand's type.
 * noWrap sets nuw and nsw on integer add, sub and mul; isSigned picks the signed integer
 * division, remainder and right shift. A floating-point remainder is the fmod intrinsic. */
ZELTO_API ZeltoValue zelto_Add(ZeltoFunctionBodyBuilder builder, ZeltoValue left,
                               ZeltoValue right, bool noWrap);
ZELTO_API ZeltoValue zelto_Sub(ZeltoFunctionBodyBuilder builder, ZeltoValue left,
                               ZeltoValue right, bool noWrap);
ZELTO_API ZeltoValue zelto_Mul(ZeltoFunctionBodyBuilder builder, ZeltoValue left,
                               ZeltoValue right, bool noWrap);
ZELTO_API ZeltoValue zelto_Div(ZeltoFunctionBodyBuilder builder, ZeltoValue left,
                               ZeltoValue right, bool isSigned);
ZELTO_API ZeltoValue zelto_Rem(ZeltoFunctionBodyBuilder builder, ZeltoValue left,
                               ZeltoValue right, bool isSigned);
ZELTO_API ZeltoValue zelto_And(ZeltoFunctionBodyBuilder builder, ZeltoValue left,
                               ZeltoValue right);
ZELTO_API ZeltoValue zelto_Or(ZeltoFunctionBodyBuilder builder, ZeltoValue left,
                              ZeltoValue right);
ZELTO_API ZeltoValue zelto_Xor(ZeltoFunctionBodyBuilder builder, ZeltoValue left,
                               ZeltoValue right);
ZELTO_API ZeltoValue zelto_Not(ZeltoFunctionBodyBuilder builder, ZeltoValue value);
ZELTO_API ZeltoValue zelto_Neg(ZeltoFunctionBodyBuilder builder, ZeltoValue value);
ZELTO_API ZeltoValue zelto_ShiftLeft(ZeltoFunctionBodyBuilder builder, ZeltoValue left,
                                     ZeltoValue right);
ZELTO_API ZeltoValue zelto_ShiftRight(ZeltoFunctionBodyBuilder builder, ZeltoValue left,
                                      ZeltoValue right, bool isSigned);
/* Comparisons give i1 (or a vector of i1). The flag means unsigned for integers and
 * unordered for floating-point values; pointers are compared for equality as i64. */
ZELTO_API ZeltoValue zelto_CompareLessThan(ZeltoFunctionBodyBuilder builder, ZeltoValue left,
                                           ZeltoValue right, bool unsignedOrUnordered);
ZELTO_API ZeltoValue zelto_CompareLessOrEqual(ZeltoFunctionBodyBuilder builder, ZeltoValue left,
                                              ZeltoValue right, bool unsignedOrUnordered);
ZELTO_API ZeltoValue zelto_CompareGreaterThan(ZeltoFunctionBodyBuilder builder, ZeltoValue left,
                                              ZeltoValue right, bool unsignedOrUnordered);
ZELTO_API ZeltoValue zelto_CompareGreaterOrEqual(ZeltoFunctionBodyBuilder builder,
                                                 ZeltoValue left, ZeltoValue right,
                                                 bool unsignedOrUnordered);
ZELTO_API ZeltoValue zelto_CompareEqual(ZeltoFunctionBodyBuilder builder, ZeltoValue left,
                                        ZeltoValue right);
ZELTO_API ZeltoValue zelto_CompareNotEqual(ZeltoFunctionBodyBuilder builder, ZeltoValue left,
                                           ZeltoValue right);
/* Signedness arguments: ZELTO_SIGNED (1), other values unsigned. */
ZELTO_API ZeltoValue zelto_ConvertTo(ZeltoFunctionBodyBuilder builder, ZeltoValue value,
                                     int sourceSigned, ZeltoType destinationType,
                                     int destinationSigned);
ZELTO_API ZeltoValue zelto_ConvertToBool1(ZeltoFunctionBodyBuilder builder, ZeltoValue value);
ZELTO_API ZeltoValue zelto_ConvertBool1To(ZeltoFunctionBodyBuilder builder, ZeltoValue value,
                                          ZeltoType destinationType);
ZELTO_API ZeltoValue zelto_PointerToInt(ZeltoFunctionBodyBuilder builder, ZeltoValue value,
                                        ZeltoType integerType);
ZELTO_API ZeltoValue zelto_IntToPointer(ZeltoFunctionBodyBuilder builder, ZeltoValue value,
                                        ZeltoType pointerType);
/* With a null builder the value must be a constant; the result is a constant expression. */
ZELTO_API ZeltoValue zelto_BitCastTo(ZeltoFunctionBodyBuilder builder, ZeltoValue value,
                                     ZeltoType type);
/* An i64 constant expression of the type's size; the builder is not used. */
ZELTO_API ZeltoValue zelto_SizeOf(ZeltoFunctionBodyBuilder builder, ZeltoType type);
ZELTO_API ZeltoValue zelto_Select(ZeltoFunctionBodyBuilder builder, ZeltoValue condition,
                                  ZeltoValue trueValue, ZeltoValue falseValue);
/* Alignments are in bytes, rounded down to a power of two; 0 is the type's ABI alignment. */
ZELTO_API ZeltoValue zelto_GetElementAddress(ZeltoFunctionBodyBuilder builder,
                                             ZeltoType sourceElementType, ZeltoValue pointer,
                                             const ZeltoValue *indices, uint32_t indexCount);
ZELTO_API ZeltoValue zelto_Load(ZeltoFunctionBodyBuilder builder, ZeltoType type,
                                ZeltoValue pointer, uint32_t alignment, bool isVolatile,
                                bool atomic, bool invariant, bool dereferenceable);
/* A zero aggregate wider than 1024 bits is stored with memset. */
ZELTO_API void zelto_Store(ZeltoFunctionBodyBuilder builder, ZeltoValue pointer,
                           ZeltoValue value, uint32_t alignment, bool isVolatile);
ZELTO_API ZeltoValue zelto_ExtractFromAggregate(ZeltoFunctionBodyBuilder builder,
                                                ZeltoValue aggregate, uint32_t index);
ZELTO_API ZeltoValue zelto_InsertIntoAggregate(ZeltoFunctionBodyBuilder builder,
                                               ZeltoValue aggregate, ZeltoValue value,
                                               uint32_t index);
/* Constants. ConstantInt truncates a signed value and ConstantUInt an unsigned one to the
 * type's width. ConstantZero of a type without a zero value is a fatal error. */
ZELTO_API ZeltoValue zelto_UndefValue(ZeltoType type);
ZELTO_API ZeltoValue zelto_ConstantBool(ZeltoType type, uint32_t value);
ZELTO_API ZeltoValue zelto_ConstantInt(ZeltoType type, int64_t value);
ZELTO_API ZeltoValue zelto_ConstantUInt(ZeltoType type, uint64_t value);
ZELTO_API ZeltoValue zelto_ConstantFloat32(ZeltoContext context, float value);
ZELTO_API ZeltoValue zelto_ConstantFloat64(ZeltoContext context, double value);
ZELTO_API ZeltoValue zelto_ConstantZero(ZeltoType type);
/* A metadata string as a value, for passing metadata to calls; null text is empty. */
ZELTO_API ZeltoValue zelto_MetadataString(ZeltoContext context, const char *text);
/* Constant aggregates, element by element. For vectors and arrays the type is the element
 * type (elements of another type are bit-cast to it), for structs the struct type (another
 * type is a fatal error). End gives the constant (null for other kinds) and frees the
 * builder. */
enum ZeltoAggregateKind {
  ZELTO_AGGREGATE_VECTOR = 0,
  ZELTO_AGGREGATE_ARRAY = 1,
  ZELTO_AGGREGATE_STRUCT = 2
};
ZELTO_API ZeltoConstantAggregateBuilder zelto_BeginConstantAggregate(int kind, ZeltoType type);
ZELTO_API void zelto_AddConstantAggregateValue(ZeltoConstantAggregateBuilder builder,
                                               ZeltoValue value);
ZELTO_API ZeltoValue zelto_EndConstantAggregate(ZeltoConstantAggregateBuilder builder);
/* (end of section: Instructions) */


/* ---- Calls, memory operations, atomics and vectors ---- */
/* Calls: Begin (direct or indirect), one AddCallArgument per argument in order, End emits
 * the call and frees the call builder. A direct call takes the callee's calling convention
 * and parameter attributes. The range assumption gives the result the range low to high
 * inclusive. */
enum ZeltoTailCallKind {
  ZELTO_TAIL_CALL_NONE = 0, /* also every unknown code */
  ZELTO_TAIL_CALL_NOTAIL = 1,
  ZELTO_TAIL_CALL_TAIL = 2,
  ZELTO_TAIL_CALL_MUSTTAIL = 3
};
ZELTO_API ZeltoCallBuilder zelto_BeginCall(ZeltoFunctionBodyBuilder builder, ZeltoValue callee,
                                           int tailCallKind);
ZELTO_API ZeltoCallBuilder zelto_BeginIndirectCall(ZeltoFunctionBodyBuilder builder,
                                                   ZeltoValue callee, ZeltoType functionType,
                                                   int tailCallKind);
ZELTO_API void zelto_AddCallArgument(ZeltoFunctionBodyBuilder builder, ZeltoCallBuilder call,
                                     ZeltoValue argument);
ZELTO_API void zelto_AddReturnIntRangeAssumptionToCall(ZeltoFunctionBodyBuilder builder,
                                                       ZeltoCallBuilder call, ZeltoValue low,
                                                       ZeltoValue high);
ZELTO_API ZeltoValue zelto_EndCall(ZeltoFunctionBodyBuilder builder, ZeltoCallBuilder call);
/* Replaces the call's attributes with all of the function's attributes. */
ZELTO_API void zelto_CopyFunctionAttributesToCall(ZeltoValue function, ZeltoValue call);

/* Memory operations. Alignments are in bytes (the largest power of two not above them;
 * 0 for none). Memcmp returns an i32 and is expanded during optimisation. */
ZELTO_API ZeltoValue zelto_Memcmp(ZeltoFunctionBodyBuilder builder, ZeltoValue a, ZeltoValue b,
                                  ZeltoValue size);
ZELTO_API ZeltoValue zelto_Memcpy(ZeltoFunctionBodyBuilder builder, ZeltoValue destination,
                                  ZeltoValue source, ZeltoValue size, uint32_t alignment,
                                  bool isVolatile);
ZELTO_API ZeltoValue zelto_Memmove(ZeltoFunctionBodyBuilder builder, ZeltoValue destination,
                                   ZeltoValue source, ZeltoValue size, uint32_t alignment,
                                   bool isVolatile);
ZELTO_API ZeltoValue zelto_Memset(ZeltoFunctionBodyBuilder builder, ZeltoValue pointer,
                                  ZeltoValue byteValue, ZeltoValue size, uint32_t alignment,
                                  bool isVolatile);
/* elementCount may be null (one element). atEntry places the alloca at the top of the
 * entry block and leaves the builder where it was. */
ZELTO_API ZeltoValue zelto_Alloca(ZeltoFunctionBodyBuilder builder, ZeltoType type,
                                  ZeltoValue elementCount, uint32_t alignment, bool atEntry);

/* Atomics: sequentially consistent, system scope; each returns the old value. */
ZELTO_API ZeltoValue zelto_AtomicAdd(ZeltoFunctionBodyBuilder builder, ZeltoValue pointer,
                                     ZeltoValue value);
ZELTO_API ZeltoValue zelto_AtomicSub(ZeltoFunctionBodyBuilder builder, ZeltoValue pointer,
                                     ZeltoValue value);
ZELTO_API ZeltoValue zelto_AtomicExchange(ZeltoFunctionBodyBuilder builder, ZeltoValue pointer,
                                          ZeltoValue value);
ZELTO_API ZeltoValue zelto_AtomicCompareExchange(ZeltoFunctionBodyBuilder builder,
                                                 ZeltoValue pointer, ZeltoValue comparand,
                                                 ZeltoValue newValue);
ZELTO_API ZeltoValue zelto_AtomicMemoryBarrier(ZeltoFunctionBodyBuilder builder);

/* Vectors. The Fixed variants take the lane index as a number. VectorShuffle reads its lane
 * list from a constant vector. ConvertToVector splats a scalar, or shortens or widens a
 * vector to laneCount lanes (new lanes undef when fillWithUndef, else lane 0). */
ZELTO_API ZeltoValue zelto_VectorGetComponent(ZeltoFunctionBodyBuilder builder, ZeltoValue vector,
                                              ZeltoValue index);
ZELTO_API ZeltoValue zelto_VectorGetComponentFixed(ZeltoFunctionBodyBuilder builder,
                                                   ZeltoValue vector, uint32_t index);
ZELTO_API ZeltoValue zelto_VectorSetComponent(ZeltoFunctionBodyBuilder builder, ZeltoValue vector,
                                              ZeltoValue value, ZeltoValue index);
ZELTO_API ZeltoValue zelto_VectorSetComponentFixed(ZeltoFunctionBodyBuilder builder,
                                                   ZeltoValue vector, ZeltoValue value,
                                                   uint32_t index);
ZELTO_API ZeltoValue zelto_VectorShuffle(ZeltoFunctionBodyBuilder builder, ZeltoValue first,
                                         ZeltoValue second, ZeltoValue mask);
ZELTO_API ZeltoValue zelto_VectorShuffleFixed(ZeltoFunctionBodyBuilder builder, ZeltoValue first,
                                              ZeltoValue second, const int *lanes,
                                              uint32_t laneCount);
ZELTO_API ZeltoValue zelto_ConvertToVector(ZeltoFunctionBodyBuilder builder, ZeltoValue value,
                                           uint32_t laneCount, bool fillWithUndef);
/* (end of section: Calls) */


/* ---- Intrinsic functions ---- */
/* Coded intrinsic operations: each emits a call of the declaration
 * "zelto.intrinsic.<operation>.<code>" followed by the mangled operand types, which gets its
 * body at finalisation or during optimisation. Operands are scalars or vectors; dot, cmax,
 * cmaxUnsigned, cmin, cminUnsigned and csum return the element type, compress, ilogb,
 * bitmask, any and all an i32,
 * sincos nothing (it writes sin x and cos x to the two addresses). compress stores the lanes
 * of a four-lane 32-bit vector selected by a four-lane boolean mask and returns their
 * count. fma and mad compute a * b + c. */
ZELTO_API ZeltoValue zelto_Intrinsic_dot(ZeltoFunctionBodyBuilder builder, ZeltoValue a,
                                         ZeltoValue b);
ZELTO_API ZeltoValue zelto_Intrinsic_acos(ZeltoFunctionBodyBuilder builder, ZeltoValue value);
ZELTO_API ZeltoValue zelto_Intrinsic_acosh(ZeltoFunctionBodyBuilder builder, ZeltoValue value);
ZELTO_API ZeltoValue zelto_Intrinsic_asin(ZeltoFunctionBodyBuilder builder, ZeltoValue value);
ZELTO_API ZeltoValue zelto_Intrinsic_asinh(ZeltoFunctionBodyBuilder builder, ZeltoValue value);
ZELTO_API ZeltoValue zelto_Intrinsic_atan2(ZeltoFunctionBodyBuilder builder, ZeltoValue a,
                                           ZeltoValue b);
ZELTO_API ZeltoValue zelto_Intrinsic_atan(ZeltoFunctionBodyBuilder builder, ZeltoValue value);
ZELTO_API ZeltoValue zelto_Intrinsic_atanh(ZeltoFunctionBodyBuilder builder, ZeltoValue value);
ZELTO_API ZeltoValue zelto_Intrinsic_cbrt(ZeltoFunctionBodyBuilder builder, ZeltoValue value);
ZELTO_API ZeltoValue zelto_Intrinsic_cos(ZeltoFunctionBodyBuilder builder, ZeltoValue value);
ZELTO_API ZeltoValue zelto_Intrinsic_cosh(ZeltoFunctionBodyBuilder builder, ZeltoValue value);
ZELTO_API ZeltoValue zelto_Intrinsic_cospi(ZeltoFunctionBodyBuilder builder, ZeltoValue value);
ZELTO_API ZeltoValue zelto_Intrinsic_erfc(ZeltoFunctionBodyBuilder builder, ZeltoValue value);
ZELTO_API ZeltoValue zelto_Intrinsic_erf(ZeltoFunctionBodyBuilder builder, ZeltoValue value);
ZELTO_API ZeltoValue zelto_Intrinsic_exp10(ZeltoFunctionBodyBuilder builder, ZeltoValue value);
ZELTO_API ZeltoValue zelto_Intrinsic_exp2(ZeltoFunctionBodyBuilder builder, ZeltoValue value);
ZELTO_API ZeltoValue zelto_Intrinsic_exp(ZeltoFunctionBodyBuilder builder, ZeltoValue value);
ZELTO_API ZeltoValue zelto_Intrinsic_expm1(ZeltoFunctionBodyBuilder builder, ZeltoValue value);
ZELTO_API ZeltoValue zelto_Intrinsic_fdim(ZeltoFunctionBodyBuilder builder, ZeltoValue a,
                                          ZeltoValue b);
ZELTO_API ZeltoValue zelto_Intrinsic_fmod(ZeltoFunctionBodyBuilder builder, ZeltoValue a,
                                          ZeltoValue b);
ZELTO_API ZeltoValue zelto_Intrinsic_frfrexp(ZeltoFunctionBodyBuilder builder, ZeltoValue value);
ZELTO_API ZeltoValue zelto_Intrinsic_hypot(ZeltoFunctionBodyBuilder builder, ZeltoValue a,
                                           ZeltoValue b);
ZELTO_API ZeltoValue zelto_Intrinsic_ldexp(ZeltoFunctionBodyBuilder builder, ZeltoValue x,
                                           ZeltoValue exponent);
ZELTO_API ZeltoValue zelto_Intrinsic_lgamma(ZeltoFunctionBodyBuilder builder, ZeltoValue value);
ZELTO_API ZeltoValue zelto_Intrinsic_log10(ZeltoFunctionBodyBuilder builder, ZeltoValue value);
ZELTO_API ZeltoValue zelto_Intrinsic_log1p(ZeltoFunctionBodyBuilder builder, ZeltoValue value);
ZELTO_API ZeltoValue zelto_Intrinsic_log(ZeltoFunctionBodyBuilder builder, ZeltoValue value);
ZELTO_API ZeltoValue zelto_Intrinsic_nextafter(ZeltoFunctionBodyBuilder builder, ZeltoValue a,
                                               ZeltoValue b);
ZELTO_API ZeltoValue zelto_Intrinsic_pow(ZeltoFunctionBodyBuilder builder, ZeltoValue a,
                                         ZeltoValue b);
ZELTO_API ZeltoValue zelto_Intrinsic_sin(ZeltoFunctionBodyBuilder builder, ZeltoValue value);
ZELTO_API ZeltoValue zelto_Intrinsic_sincos(ZeltoFunctionBodyBuilder builder, ZeltoValue x,
                                            ZeltoValue sinAddress, ZeltoValue cosAddress);
ZELTO_API ZeltoValue zelto_Intrinsic_compress(ZeltoFunctionBodyBuilder builder, ZeltoValue vector,
                                              ZeltoValue destination, ZeltoValue mask);
ZELTO_API ZeltoValue zelto_Intrinsic_popcount(ZeltoFunctionBodyBuilder builder, ZeltoValue value);
ZELTO_API ZeltoValue zelto_Intrinsic_lzcnt(ZeltoFunctionBodyBuilder builder, ZeltoValue value);
ZELTO_API ZeltoValue zelto_Intrinsic_tzcnt(ZeltoFunctionBodyBuilder builder, ZeltoValue value);
ZELTO_API ZeltoValue zelto_Intrinsic_sinh(ZeltoFunctionBodyBuilder builder, ZeltoValue value);
ZELTO_API ZeltoValue zelto_Intrinsic_sinpi(ZeltoFunctionBodyBuilder builder, ZeltoValue value);
ZELTO_API ZeltoValue zelto_Intrinsic_tan(ZeltoFunctionBodyBuilder builder, ZeltoValue value);
ZELTO_API ZeltoValue zelto_Intrinsic_tanh(ZeltoFunctionBodyBuilder builder, ZeltoValue value);
ZELTO_API ZeltoValue zelto_Intrinsic_tgamma(ZeltoFunctionBodyBuilder builder, ZeltoValue value);
ZELTO_API ZeltoValue zelto_Intrinsic_ilogb(ZeltoFunctionBodyBuilder builder, ZeltoValue value);
ZELTO_API ZeltoValue zelto_Intrinsic_sqrt(ZeltoFunctionBodyBuilder builder, ZeltoValue value);
ZELTO_API ZeltoValue zelto_Intrinsic_fma(ZeltoFunctionBodyBuilder builder, ZeltoValue a,
                                         ZeltoValue b, ZeltoValue c);
ZELTO_API ZeltoValue zelto_Intrinsic_floor(ZeltoFunctionBodyBuilder builder, ZeltoValue value);
ZELTO_API ZeltoValue zelto_Intrinsic_ceil(ZeltoFunctionBodyBuilder builder, ZeltoValue value);
ZELTO_API ZeltoValue zelto_Intrinsic_trunc(ZeltoFunctionBodyBuilder builder, ZeltoValue value);
ZELTO_API ZeltoValue zelto_Intrinsic_round(ZeltoFunctionBodyBuilder builder, ZeltoValue value);
ZELTO_API ZeltoValue zelto_Intrinsic_rint(ZeltoFunctionBodyBuilder builder, ZeltoValue value);
ZELTO_API ZeltoValue zelto_Intrinsic_copysign(ZeltoFunctionBodyBuilder builder,
                                              ZeltoValue magnitude, ZeltoValue sign);
ZELTO_API ZeltoValue zelto_Intrinsic_sign(ZeltoFunctionBodyBuilder builder, ZeltoValue value);
ZELTO_API ZeltoValue zelto_Intrinsic_max(ZeltoFunctionBodyBuilder builder, ZeltoValue a,
                                         ZeltoValue b);
ZELTO_API ZeltoValue zelto_Intrinsic_maxnum(ZeltoFunctionBodyBuilder builder, ZeltoValue a,
                                            ZeltoValue b);
ZELTO_API ZeltoValue zelto_Intrinsic_maxUnsigned(ZeltoFunctionBodyBuilder builder, ZeltoValue a,
                                                 ZeltoValue b);
ZELTO_API ZeltoValue zelto_Intrinsic_min(ZeltoFunctionBodyBuilder builder, ZeltoValue a,
                                         ZeltoValue b);
ZELTO_API ZeltoValue zelto_Intrinsic_minnum(ZeltoFunctionBodyBuilder builder, ZeltoValue a,
                                            ZeltoValue b);
ZELTO_API ZeltoValue zelto_Intrinsic_minUnsigned(ZeltoFunctionBodyBuilder builder, ZeltoValue a,
                                                 ZeltoValue b);
ZELTO_API ZeltoValue zelto_Intrinsic_abs(ZeltoFunctionBodyBuilder builder, ZeltoValue value);
ZELTO_API ZeltoValue zelto_Intrinsic_cmax(ZeltoFunctionBodyBuilder builder, ZeltoValue value);
ZELTO_API ZeltoValue zelto_Intrinsic_cmaxUnsigned(ZeltoFunctionBodyBuilder builder,
                                                  ZeltoValue value);
ZELTO_API ZeltoValue zelto_Intrinsic_cmin(ZeltoFunctionBodyBuilder builder, ZeltoValue value);
ZELTO_API ZeltoValue zelto_Intrinsic_cminUnsigned(ZeltoFunctionBodyBuilder builder,
                                                  ZeltoValue value);
ZELTO_API ZeltoValue zelto_Intrinsic_csum(ZeltoFunctionBodyBuilder builder, ZeltoValue value);
ZELTO_API ZeltoValue zelto_Intrinsic_bitmask(ZeltoFunctionBodyBuilder builder, ZeltoValue value);
ZELTO_API ZeltoValue zelto_Intrinsic_any(ZeltoFunctionBodyBuilder builder, ZeltoValue value);
ZELTO_API ZeltoValue zelto_Intrinsic_all(ZeltoFunctionBodyBuilder builder, ZeltoValue value);
ZELTO_API ZeltoValue zelto_Intrinsic_log2(ZeltoFunctionBodyBuilder builder, ZeltoValue value);
ZELTO_API ZeltoValue zelto_Intrinsic_mad(ZeltoFunctionBodyBuilder builder, ZeltoValue a,
                                         ZeltoValue b, ZeltoValue c);

/* Expectations checked during optimisation; location is a metadata string
 * (zelto_MetadataString) holding the source location that diagnostics report. */
ZELTO_API ZeltoValue zelto_Intrinsic_expectAlias(ZeltoFunctionBodyBuilder builder, ZeltoValue a,
                                                 ZeltoValue sizeA, ZeltoValue b, ZeltoValue sizeB,
                                                 ZeltoValue location);
ZELTO_API ZeltoValue zelto_Intrinsic_expectNoAlias(ZeltoFunctionBodyBuilder builder,
                                                   ZeltoValue a, ZeltoValue sizeA, ZeltoValue b,
                                                   ZeltoValue sizeB, ZeltoValue location);
ZELTO_API ZeltoValue zelto_Intrinsic_expectVectorized(ZeltoFunctionBodyBuilder builder,
                                                      ZeltoValue location);
ZELTO_API ZeltoValue zelto_Intrinsic_expectNotVectorized(ZeltoFunctionBodyBuilder builder,
                                                         ZeltoValue location);

/* The x86 MXCSR register (i32), through internal functions defined on first use. */
ZELTO_API ZeltoValue zelto_Intrinsic_x86getcsr(ZeltoFunctionBodyBuilder builder);
ZELTO_API void zelto_Intrinsic_x86setcsr(ZeltoFunctionBodyBuilder builder, ZeltoValue value);

/* LLVM intrinsics and atomics. prefetch's readWrite (0 read, 1 write) and locality (0 none
 * to 3 keep in every cache level) are i32 constants. pause is a spin-wait hint (pause on
 * x86, yield on Arm and AArch64) and returns null on architectures without one. likely,
 * unlikely and assume take any condition that zelto_ConvertToBool1 accepts. atomic_and and
 * atomic_or return the old value. */
ZELTO_API ZeltoValue zelto_Intrinsic_prefetch(ZeltoFunctionBodyBuilder builder, ZeltoValue address,
                                              ZeltoValue readWrite, ZeltoValue locality);
ZELTO_API ZeltoValue zelto_Intrinsic_pause(ZeltoFunctionBodyBuilder builder);
ZELTO_API ZeltoValue zelto_Intrinsic_likely(ZeltoFunctionBodyBuilder builder,
                                            ZeltoValue condition);
ZELTO_API ZeltoValue zelto_Intrinsic_unlikely(ZeltoFunctionBodyBuilder builder,
                                              ZeltoValue condition);
ZELTO_API ZeltoValue zelto_Intrinsic_assume(ZeltoFunctionBodyBuilder builder,
                                            ZeltoValue condition);
ZELTO_API ZeltoValue zelto_Intrinsic_is_constant(ZeltoFunctionBodyBuilder builder,
                                                 ZeltoValue value);
ZELTO_API ZeltoValue zelto_Intrinsic_atomic_and(ZeltoFunctionBodyBuilder builder,
                                                ZeltoValue address, ZeltoValue value);
ZELTO_API ZeltoValue zelto_Intrinsic_atomic_or(ZeltoFunctionBodyBuilder builder,
                                               ZeltoValue address, ZeltoValue value);
/* Operations by name, with zero to four arguments (a to d, in order). The result is the
 * emitted call or value, or null with nothing emitted when the name or operands do not fit.
 * - Names beginning "llvm." are LLVM intrinsics. The overload types are returnType (when not
 *   null) followed by the type of each argument whose bit is set in overloadMask (bit 0 a,
 *   bit 1 b, bit 2 c, bit 3 d; other bits must be clear). An immediate other than -1 is
 *   appended as one more operand, an integer of immediateWidth bits (8, 16, 32 or 64; any
 *   other width gives null), sign-extended then truncated to that width; -1 means no
 *   immediate operand. An unknown intrinsic, overload types or operands that do not match
 *   its signature (a constant operand given as a non-constant included), and a name the
 *   module already uses for something of another type give null.
 * - Names beginning "zelto_armneon_" or "zelto_arm64_" are Arm Neon wrappers: a call of the
 *   declaration, copied once into the module from the Neon module of its triple (arm, armeb,
 *   thumb and thumbeb: the 32-bit module; aarch64, aarch64_be and aarch64_32: the 64-bit one;
 *   "zelto_arm64_" names, AArch64 only: the half-precision and dot-product module); the body
 *   comes at finalisation. The immediate, mask, width and return type are ignored; arguments
 *   that do not fit the wrapper's parameters give null. Fatal errors: a triple of another
 *   architecture ("Unsupported Arm triple: `<triple>`") and a wrapper no module provides,
 *   which includes every "zelto_arm64_" name in a 32-bit Arm module ("Unable to find Arm
 *   Neon function `<name>`").
 * - Other names are the emulated SIMD operations ("generic_add_ps", "emulated.vext", ...),
 *   each with a fixed argument count: the same name with another count gives null. The
 *   immediate is the operation's lane, shift or control code; mask, width and return type
 *   are ignored. */
/* overloadMask bits of the by-name operations: the argument whose type is an overload type. */
enum ZeltoOverloadArgument {
  ZELTO_OVERLOAD_A = 1,
  ZELTO_OVERLOAD_B = 2,
  ZELTO_OVERLOAD_C = 4,
  ZELTO_OVERLOAD_D = 8
};
/* immediate of the by-name operations when there is none. */
#define ZELTO_NO_IMMEDIATE (-1)
ZELTO_API ZeltoValue zelto_Intrinsic_byname0(ZeltoFunctionBodyBuilder builder, const char *name,
                                             int32_t immediate, int32_t overloadMask,
                                             int32_t immediateWidth, ZeltoType returnType);
ZELTO_API ZeltoValue zelto_Intrinsic_byname1(ZeltoFunctionBodyBuilder builder, const char *name,
                                             ZeltoValue a, int32_t immediate,
                                             int32_t overloadMask, int32_t immediateWidth,
                                             ZeltoType returnType);
ZELTO_API ZeltoValue zelto_Intrinsic_byname2(ZeltoFunctionBodyBuilder builder, const char *name,
                                             ZeltoValue a, ZeltoValue b, int32_t immediate,
                                             int32_t overloadMask, int32_t immediateWidth,
                                             ZeltoType returnType);
ZELTO_API ZeltoValue zelto_Intrinsic_byname3(ZeltoFunctionBodyBuilder builder, const char *name,
                                             ZeltoValue a, ZeltoValue b, ZeltoValue c,
                                             int32_t immediate, int32_t overloadMask,
                                             int32_t immediateWidth, ZeltoType returnType);
ZELTO_API ZeltoValue zelto_Intrinsic_byname4(ZeltoFunctionBodyBuilder builder, const char *name,
                                             ZeltoValue a, ZeltoValue b, ZeltoValue c,
                                             ZeltoValue d, int32_t immediate,
                                             int32_t overloadMask, int32_t immediateWidth,
                                             ZeltoType returnType);
/* (end of section: Intrinsic functions) */


/* ---- Function cloning across modules and contexts ---- */
/* Fills the declaration destination (usually in another module of the same context) with
 * source's body. The functions and globals it reaches come along: definitions are cloned
 * (exported ones only when their names begin "zelto."), declarations are declared, and what
 * the destination module already has by name is used. Clones become link-once ODR with the
 * platform's internal calling convention, or internal with the C convention when the
 * source's address is taken (in a module that is not lazily loaded); all are dso_local and
 * take their source's attributes. With markTargetMeta non-zero every clone is tagged
 * "morva.zelto.target.meta". The target machine is not read and may be null. */
ZELTO_API void zelto_CloneFunctionInto(ZeltoTargetMachine targetMachine, ZeltoValue destination,
                                       ZeltoValue source, int markTargetMeta);
/* A new external declaration in module with source's name, type, attributes and argument
 * names; a module of another context gets the types (named structs by name, made anew) and
 * attributes rebuilt in its own context. */
ZELTO_API ZeltoValue zelto_CloneFunctionWithoutBodyToModule(ZeltoValue source,
                                                            ZeltoModule module);
/* Copies linkage, visibility, DLL storage class, calling convention, dso_local and
 * unnamed_addr from source; destination's COMDAT is removed when source has none. */
ZELTO_API void zelto_CopyFunctionLinkage(ZeltoValue destination, ZeltoValue source);
/* (end of section: Function cloning) */


/* ---- Runtime support emitted into user modules ---- */
/* The runtime defines "zelto.pForSetTLS" (a ptr () function returning the address of the
 * calling thread's context-record slot), "zelto_abort_Ptr" (its abort function,
 * void (i64, i64)) and "zelto_register_frame_info_Ptr" (void (ptr, ptr), or null); the code
 * emitted here declares them when the module has none.
 *
 * When one of the count modules (null entries are skipped) has a global "zelto_abort_Ptr":
 * defines "zelto_Abort_Trampoline" (void (i64, i64), noreturn) in the builder's module and,
 * at the builder's position, stores it into "zelto_abort_Ptr" after saving the abort function
 * found there in "zelto_abort_trampoline_Ptr". The trampoline restores xmm6-xmm15 from the
 * thread's most recent context record, pops the record and calls the saved function. */
ZELTO_API void zelto_AbortTrampoline(ZeltoFunctionBodyBuilder builder, const ZeltoModule *modules,
                                     int32_t count);
/* At the builder's position: when "zelto_register_frame_info_Ptr" holds a function, calls
 * it with the start of the module's ".eh_frame" data ("__EH_FRAME_BEGIN__") and a zeroed
 * 8-pointer record ("zelto_register_frame_info_buf"). The builder continues in the block
 * "post_register". */
ZELTO_API void zelto_RegisterFrameInfo(ZeltoModule module, ZeltoFunctionBodyBuilder builder);
/* (end of section: Runtime support) */


/* ---- Debug-information builder ---- */
/* Debug nodes (files, scopes, types, subprograms) share one handle type; a variable's
 * declaration is a record of its own. */

/* Flag bits of zelto_CreateDebugModule. */
enum ZeltoDebugModuleFlags {
  ZELTO_DEBUG_INFO = 1,            /* produce debug information (CodeView unless DWARF) */
  ZELTO_DEBUG_INFO_DWARF = 2,      /* produce it as DWARF */
  ZELTO_DEBUG_INFO_OPTIMIZED = 4,  /* mark the code optimised (enables nothing by itself) */
  ZELTO_DEBUG_INFO_LINE_TABLES = 8 /* line tables only */
};
/* Adds the module flags "Debug Info Version" and (CodeView) "CodeView" when missing, and the
 * producer to "llvm.ident" when enabled. */
ZELTO_API ZeltoDebugModule zelto_CreateDebugModule(ZeltoModule module, uint32_t flags,
                                                   const char *fileName, const char *directory,
                                                   const char *frontendVersion);
/* A null debug module is ignored. */
ZELTO_API void zelto_DestroyDebugModule(ZeltoDebugModule debugModule);
/* Call before the module is written; deleteTemporaries drops struct forward declarations
 * whose body never came. */
ZELTO_API void zelto_FinalizeDebugModule(ZeltoDebugModule debugModule,
                                         int32_t deleteTemporaries);
/* Checksum kinds of zelto_CreateDebugFile (the checksum is hexadecimal text; a null text is
 * no checksum). */
enum ZeltoChecksumKind {
  ZELTO_CHECKSUM_NONE = 0,
  ZELTO_CHECKSUM_SHA1 = 1,
  ZELTO_CHECKSUM_SHA256 = 2 /* also every other non-zero code */
};
ZELTO_API ZeltoDebugMetadata zelto_CreateDebugFile(ZeltoDebugModule debugModule,
                                                   const char *fileName, const char *directory,
                                                   const char *checksum, int32_t checksumKind);
ZELTO_API ZeltoDebugMetadata zelto_CreateDebugLexicalBlock(ZeltoDebugModule debugModule,
                                                           ZeltoDebugMetadata scope,
                                                           ZeltoDebugMetadata file);
/* Attaches the scope's subprogram to the builder's function when it has none; a non-null
 * scope sets the location (line, column 0) of the instructions built from here on. */
ZELTO_API void zelto_SetCurrentDebugLocation(ZeltoFunctionBodyBuilder builder,
                                             ZeltoDebugMetadata scope, int32_t line);
/* The built-in type codes of zelto_GetBuiltinType: 0 gives null; 15 (metadata) and codes
 * above 18 are fatal errors. */
ZELTO_API ZeltoDebugMetadata zelto_GetDebugBuiltinType(ZeltoDebugModule debugModule,
                                                       uint32_t code);
ZELTO_API ZeltoDebugMetadata zelto_NewDebugPointerType(ZeltoDebugModule debugModule,
                                                       ZeltoDebugMetadata pointeeType);
ZELTO_API ZeltoDebugMetadata zelto_NewDebugVectorType(ZeltoDebugModule debugModule,
                                                      ZeltoDebugMetadata elementType,
                                                      uint32_t laneCount);
ZELTO_API ZeltoDebugMetadata zelto_NewDebugArrayType(ZeltoDebugModule debugModule,
                                                     ZeltoDebugMetadata elementType,
                                                     uint32_t elementCount);
/* The struct "zelto::pair_<first>_<second>" of the two types, one after the other. */
ZELTO_API ZeltoDebugMetadata zelto_CreateDebugPairType(ZeltoDebugModule debugModule,
                                                       ZeltoDebugMetadata firstType,
                                                       ZeltoDebugMetadata secondType);
/* A forward declaration for a struct body to complete; "." and "/" in the name become "::". */
ZELTO_API ZeltoDebugMetadata zelto_CreateDebugStruct(ZeltoDebugModule debugModule,
                                                     const char *name);
/* Members are laid out at the offsets of the IR struct's elements; End replaces the forward
 * declaration with the completed struct, frees the builder and returns the struct. */
ZELTO_API ZeltoDebugStructBodyBuilder zelto_BeginDebugStructBody(
    ZeltoDebugModule debugModule, ZeltoType structType, ZeltoDebugMetadata forwardDeclaration,
    int32_t reserved);
ZELTO_API void zelto_AddDebugStructMember(ZeltoDebugStructBodyBuilder builder,
                                          ZeltoDebugMetadata memberType, const char *name);
ZELTO_API ZeltoDebugMetadata zelto_EndDebugStructBody(ZeltoDebugStructBodyBuilder builder);
/* A subprogram: a method when scope is a struct, else a function of the file. The parameter
 * at objectPointerIndex (ZELTO_DEBUG_NO_OBJECT_POINTER: none) is marked as the object
 * pointer. End frees the builder. */
#define ZELTO_DEBUG_NO_OBJECT_POINTER (-1)
ZELTO_API ZeltoDebugFunctionBuilder zelto_BeginDebugFunction(ZeltoDebugModule debugModule,
                                                             const char *name,
                                                             const char *linkageName,
                                                             ZeltoDebugMetadata returnType,
                                                             ZeltoDebugMetadata scope,
                                                             int32_t objectPointerIndex);
ZELTO_API void zelto_AddDebugFunctionParameter(ZeltoDebugFunctionBuilder builder,
                                               ZeltoDebugMetadata type, const char *name);
ZELTO_API ZeltoDebugMetadata zelto_EndDebugFunction(ZeltoDebugFunctionBuilder builder,
                                                    ZeltoDebugMetadata file, int32_t line);
/* argumentNumber ZELTO_DEBUG_PLAIN_LOCAL declares a plain local, other numbers a parameter
 * (from 1). Line tables describe no variables: a line-tables-only debug module gives null. */
#define ZELTO_DEBUG_PLAIN_LOCAL 0xFFFFFFFFu
ZELTO_API ZeltoDebugRecord zelto_CreateDebugLocalVariable(
    ZeltoDebugModule debugModule, ZeltoValue local, ZeltoDebugMetadata scope,
    ZeltoDebugMetadata type, const char *name, ZeltoDebugMetadata file, uint32_t line,
    uint32_t argumentNumber);
/* Appends {zero of the type, debug type} to the named metadata "zelto.typemap"; pointer
 * types, types without a zero value and null debug types are not bound. */
ZELTO_API void zelto_BindTypeAndDebugType(ZeltoModule module, ZeltoType type,
                                          ZeltoDebugMetadata debugType);
/* Copies each argument to a stack slot declared as parameter variable; the function needs a
 * subprogram and the body a debug module. zelto_LoadArgument then reads the slots. */
ZELTO_API void zelto_MirrorParametersToStackSlot(ZeltoFunctionBodyBuilder builder,
                                                 ZeltoDebugMetadata scope,
                                                 ZeltoDebugMetadata file, uint32_t line);
/* (end of section: Debug-information builder) */


/* ---- Host CPU query and target machines ---- */
/* Platform codes: the operating system and ABI, as the triple a target machine starts from
 * (the CPU code then sets the architecture where the triple leaves it open). */
enum ZeltoTargetPlatform {
  ZELTO_PLATFORM_WINDOWS = 0,           /* x86_64-pc-windows-msvc */
  ZELTO_PLATFORM_MACOS = 1,             /* x86_64-apple-darwin13 */
  ZELTO_PLATFORM_LINUX = 2,             /* x86_64-pc-linux */
  ZELTO_PLATFORM_ANDROID = 3,           /* <cpu>--linux-android */
  ZELTO_PLATFORM_IOS = 4,               /* <cpu>-apple-ios<osVersion> */
  ZELTO_PLATFORM_PS4 = 5,               /* x86_64-scei-ps4 */
  ZELTO_PLATFORM_CPU_ONLY = 6,          /* only what the CPU code sets */
  ZELTO_PLATFORM_WEBASSEMBLY = 7,       /* wasm32- or (CPU wasm64) wasm64-unknown-unknown */
  ZELTO_PLATFORM_WINDOWS_FASTCALL = 8,  /* as 0; clean-up turns vectorcall into fastcc and
                                           gives link-once functions COMDATs */
  ZELTO_PLATFORM_ANDROID_AARCH64 = 9,   /* aarch64--linux-android */
  ZELTO_PLATFORM_FREEBSD_AARCH64 = 10,  /* aarch64-nvidia-freebsd */
  ZELTO_PLATFORM_CPU_ONLY_11 = 11,      /* as 6 */
  ZELTO_PLATFORM_TVOS = 12,             /* <cpu>-apple-tvos<osVersion> */
  ZELTO_PLATFORM_LINUX_ANY_CPU = 13,    /* <cpu>-unknown-linux */
  ZELTO_PLATFORM_WINDOWS_14 = 14,       /* as 0 */
  ZELTO_PLATFORM_WINDOWS_15 = 15,       /* as 0 */
  ZELTO_PLATFORM_PS5 = 16,              /* x86_64-sie-ps5 */
  ZELTO_PLATFORM_QNX = 17,              /* <cpu>-unknown-qnxnto (armv7: hard float ABI) */
  ZELTO_PLATFORM_VISIONOS = 18,         /* <cpu>-apple-xros<osVersion> */
  ZELTO_PLATFORM_VISIONOS_SIMULATOR = 19, /* as 18, environment "simulator" */
  ZELTO_PLATFORM_FREEBSD_AARCH64_20 = 20  /* as 10 */
};
/* CPU codes: the instruction set and the features code is generated for. */
enum ZeltoTargetCpu {
  ZELTO_CPU_AUTO = 0,          /* Windows, macOS, Linux (0-2): x64_sse4 ahead of time, the
                                  host's features in the just-in-time engine; platforms 6, 8
                                  and 11: no features; elsewhere a fatal error */
  ZELTO_CPU_X86_SSE2 = 1,      /* i386: SSE2 */
  ZELTO_CPU_X86_SSE4 = 2,      /* i386: SSE4.2 */
  ZELTO_CPU_X64_SSE2 = 3,      /* x86-64: SSE2 */
  ZELTO_CPU_X64_SSE4 = 4,      /* x86-64: SSE4.2, POPCNT, CRC32 */
  ZELTO_CPU_AVX = 5,           /* x86-64: as 4 with AVX */
  ZELTO_CPU_AVX2 = 6,          /* x86-64: as 5 with AVX2, FMA, F16C, BMI, BMI2 */
  ZELTO_CPU_WASM32 = 7,        /* 32-bit WebAssembly, no SIMD */
  ZELTO_CPU_ARMV7A = 8,        /* ARMv7-A with Neon */
  ZELTO_CPU_ARMV8A = 9,        /* AArch64 */
  ZELTO_CPU_ARM_THUMB2 = 10,   /* Thumb-2 (thumbv7a) with Neon */
  ZELTO_CPU_ARMV8A_HALFFP = 11, /* AArch64 with FP16, dot product, crypto, CRC, RDM, LSE,
                                   pointer authentication and BTI */
  ZELTO_CPU_ARMV9A = 12,       /* AArch64 ARMv9-A with SVE2 */
  ZELTO_CPU_WASM64 = 13        /* 64-bit WebAssembly, no SIMD */
};
/* Object formats of objectFormat (ahead of time; other values keep the triple's own). The
 * just-in-time engine takes Mach-O on macOS, WebAssembly for the WebAssembly CPUs, COFF on
 * platform 0 and ELF everywhere else. */
enum ZeltoObjectFormat {
  ZELTO_OBJECT_FORMAT_DEFAULT = -1,
  ZELTO_OBJECT_FORMAT_ELF = 0,
  ZELTO_OBJECT_FORMAT_COFF = 1,
  ZELTO_OBJECT_FORMAT_MACHO = 2,
  ZELTO_OBJECT_FORMAT_WASM = 3
};
/* floatPrecision: the accuracy of the vector math (its SLEEF routines). */
enum ZeltoFloatPrecision {
  ZELTO_FLOAT_PRECISION_3_5_ULP = 0,   /* the 3.5-ulp routines first; also 2 and every
                                          other code */
  ZELTO_FLOAT_PRECISION_1_ULP = 1,     /* the 1.0-ulp routines first */
  ZELTO_FLOAT_PRECISION_FAST_SINGLE = 3 /* as 0, and single-precision exponentials,
                                          logarithms and fmod get the system's own bodies;
                                          SLEEF's fast single-precision routines first
                                          unless the mode is deterministic */
};
/* floatMode: floating-point semantics of the generated code. */
enum ZeltoFloatMode {
  ZELTO_FLOAT_MODE_DEFAULT = 0,       /* LLVM's (1 is the same) */
  ZELTO_FLOAT_MODE_DETERMINISTIC = 2, /* the same results on every target: deterministic
                                         math routines (except on WebAssembly), no fused
                                         operations, no SLP vectorisation, loops vectorised
                                         only where forced, finalisation removes fast-math
                                         flags */
  ZELTO_FLOAT_MODE_FAST = 3,          /* fused operations, plain selects for max and min,
                                         finalisation sets every fast-math flag */
  ZELTO_FLOAT_MODE_NO_FAST_MATH = 4   /* finalisation removes fast-math flags (also above 4) */
};
/* optLevel: the code generator's level (the optimisation pipeline's level is
 * zelto_OptimizeModule's). */
enum ZeltoCodeGenLevel {
  ZELTO_CODEGEN_NONE = 0,      /* fast instruction selection; also 1 and every other code */
  ZELTO_CODEGEN_DEFAULT = 2,
  ZELTO_CODEGEN_AGGRESSIVE = 3
};
/* branchProtection: ZELTO_BRANCH_PROTECTION_ON marks AArch64 modules of the Android platform
 * code 3 for branch-target enforcement and return-address signing at clean-up. */
enum ZeltoBranchProtection {
  ZELTO_BRANCH_PROTECTION_OFF = 0,
  ZELTO_BRANCH_PROTECTION_ON = 1
};
/* The CPU code of this host's x86 feature level: ZELTO_CPU_X64_SSE2 to ZELTO_CPU_AVX2. */
ZELTO_API int32_t zelto_GetTargetCpuFromHost(void);
/* A target machine for a platform code and a CPU code, ahead of time or (forJit) for the
 * just-in-time engine. osVersion is read for platforms 4, 12, 18 and 19 (it may be empty
 * there, not null); objectFormat ahead of time only; wasmThreads (atomics, bulk memory,
 * mutable globals) for the WebAssembly CPU codes only. "auto" on a platform without a
 * default CPU and a triple no target supports are fatal errors. */
ZELTO_API ZeltoTargetMachine zelto_CreateTargetMachine(int32_t platform, const char *osVersion,
                                                       int32_t cpu, bool forJit,
                                                       int32_t objectFormat,
                                                       int32_t floatPrecision, int32_t optLevel,
                                                       int32_t floatMode,
                                                       int32_t branchProtection,
                                                       bool wasmThreads);
/* Frees the record, and its LLVM target machine unless a just-in-time engine took it. */
ZELTO_API void zelto_DestroyTargetMachine(ZeltoTargetMachine targetMachine);
/* (end of section: Target machines) */


/* ---- Binding modules to targets ---- */
/* Records the target machine's CPU code in the module (module flag "morva.zelto.target.meta",
 * kept from the first binding) and gives the module the machine's triple and data layout. */
ZELTO_API void zelto_SetTargetMachineForModule(ZeltoModule module,
                                               ZeltoTargetMachine targetMachine);
/* (end of section: Binding) */


/* ---- Reading, writing and printing modules ---- */
/* Receives the next size bytes of an output, in order; may be called many times. */
typedef void (*ZeltoWriteCallback)(void *user, const char *data, size_t size);
/* Overwrites size bytes at offset of what the write callback has delivered so far (offset
 * + size never exceeds it). */
typedef void (*ZeltoPositionedWriteCallback)(void *user, const char *data, size_t size,
                                             uint64_t offset);
/* A message of length bytes; the text is not NUL-terminated. */
typedef void (*ZeltoMessageCallback)(void *user, const char *text, size_t length);

/* Parses bitcode or IR text (told apart by their first bytes) into a new module of the
 * context, owned by the caller. Every diagnostic LLVM raises while reading reaches the error
 * callback (which may be null), as does the reason for a null result: a parse error, a
 * module of the current debug-info version that does not verify (the verifier's text), or
 * malformed bitcode, refused before parsing or failing inside LLVM's reader (which reads it
 * apart from the context: the process and the context go on). Text is parsed in the context
 * itself; should its parser fail inside LLVM, the context is not to be used again (its
 * destruction leaves its memory allocated). Threads may read in contexts of their own at
 * the same time. */
ZELTO_API ZeltoModule zelto_ReadModule(ZeltoContext context, const char *data, size_t size,
                                       void *user, ZeltoMessageCallback error);
/* Emits an object file in the target machine's format; sets the module's triple and data
 * layout to the machine's first. Should code generation fail inside LLVM (a module whose
 * own attributes name a CPU or features the target lacks, a crash), the emission ends
 * there: nothing more reaches the callbacks, LLVM's message goes to the standard error
 * stream, and the process goes on. A failure found before code generation starts leaves
 * the module as it was and writes nothing; one after it started may leave the module and
 * its context in any state: do not use them again, and their Destroy functions leave
 * their memory allocated rather than risk a crash releasing it. Error diagnostics of code generation (bad inline
 * assembly) are printed there too, and the emission goes on. */
ZELTO_API void zelto_WriteModuleObjectToMemory(ZeltoTargetMachine targetMachine,
                                               ZeltoModule module, void *user,
                                               ZeltoWriteCallback write,
                                               ZeltoPositionedWriteCallback positionedWrite);
/* Emits assembly text, with comments when verbose is true (the setting stays on the target
 * machine); the module must be bound. Failures as for zelto_WriteModuleObjectToMemory. */
ZELTO_API void zelto_PrintModuleAssembly(ZeltoTargetMachine targetMachine, bool verbose,
                                         ZeltoModule module, void *user,
                                         ZeltoWriteCallback write);
/* Writes the module as bitcode. */
ZELTO_API void zelto_WriteModule(ZeltoModule module, void *user, ZeltoWriteCallback write);
/* Prints the module as IR text. */
ZELTO_API void zelto_PrintModule(ZeltoModule module, void *user, ZeltoWriteCallback write);
/* (end of section: Reading, writing and printing) */


/* ---- Verification and cross-checking of per-CPU modules ---- */
/* Runs LLVM's verifier, whose text streams to the callback (several calls), then checks what
 * it lets through:
 * direct calls (not through another signature) must agree with the callee on the calling
 * convention and on the sret, byval, inreg and inalloca parameter attributes, sret and byval
 * must carry their types, and debug subprograms must retain only their own local variables.
 * The first such finding reaches the callback as one message. Returns 1 when the module is
 * broken (also when the verifier fails inside LLVM on a malformed module), else 0. A null
 * callback discards the text. */
ZELTO_API int32_t zelto_VerifyModule(ZeltoModule module, void *user, ZeltoWriteCallback callback);
/* Receives one conflict found by zelto_CrossVerifyModulesForDispatch (not NUL-terminated);
 * the returned value is ignored. */
typedef int (*ZeltoCrossVerifyCallback)(void *user, const char *text, size_t length);
/* Modules compiled from one source for different CPUs, with one identity per module (modules
 * of one identity may share definitions): reports each link-once ODR function defined by a
 * module whose identity differs from that of the first module defining it. Returns true when
 * anything was reported. */
ZELTO_API bool zelto_CrossVerifyModulesForDispatch(const ZeltoModule *modules,
                                                   const int32_t *identities, int32_t count,
                                                   void *user,
                                                   ZeltoCrossVerifyCallback callback);
/* (end of section: Verification) */


/* ---- Module clean-up, function order and external-function listing ---- */
/* The last transformation before emission. Calling conventions: at code-generation level
 * None, and on platform 7 at every level, every function and the calls to it use the C
 * convention; on platform 8 otherwise, vectorcall functions and their calls become fastcc and
 * link-once ODR functions without a COMDAT get one of their own name. Platform 3 with an
 * AArch64 CPU code and branchProtection 1 marks the module and its non-local definitions for
 * branch-target enforcement and return-address signing. Finally functions are ordered
 * (external linkage first, then by name) and global variables by name. */
ZELTO_API void zelto_CleanupModule(ZeltoModule module, ZeltoTargetMachine targetMachine);
/* Receives one NUL-terminated function name, valid during the call; it gets no user
 * pointer. */
typedef void (*ZeltoExternalFunctionCallback)(const char *name);
/* Calls the callback for each definition with external linkage, in module order. */
ZELTO_API void zelto_GetExternalFunctionsInModule(ZeltoModule module,
                                                  ZeltoExternalFunctionCallback callback);
/* Marks the module (named metadata "morva.zelto.enable.context.save.for.zelto.abort") so that
 * optimisation saves the context state for a safe abort; marking twice changes nothing. */
ZELTO_API void zelto_EnableContextSavePassForModule(ZeltoModule module);
/* (end of section: Module clean-up) */


/* ---- Finalisation and optimisation ---- */
/* Gives the bound module's remaining declarations bodies from the system's intrinsic provider,
 * applies the target machine's floating-point mode to the floating-point operations
 * (ZELTO_FLOAT_MODE_FAST: all fast-math flags; 2 and above otherwise: none), and puts
 * "frame-pointer"="all" (and, for platform 1, "no-jump-tables"="true") on every defined
 * function. A declaration whose name begins "zelto_armneon_" or "zelto_arm64_" gets the Arm
 * Neon wrapper's body (internal, always inlined, C convention); fatal errors: a wrapper no
 * module of the CPU code holds ("Unable to find Arm Neon function `<name>`"), a declaration
 * of another type, and a wrapper whose target features the CPU code lacks (named in the
 * message). */
ZELTO_API void zelto_FinalizeModule(ZeltoModule module, ZeltoTargetMachine targetMachine);

/* The system's diagnostic codes (code of ZeltoRemarkCallback; 0 for LLVM's own). The
 * location is the text given to the expectation that failed. */
enum ZeltoDiagnosticCode {
  ZELTO_DIAGNOSTIC_LLVM = 0,
  ZELTO_DIAGNOSTIC_ALIAS_EXPECTATION = 1310,   /* zelto_Intrinsic_expect(No)Alias not met */
  ZELTO_DIAGNOSTIC_EXPECTATION_OUTSIDE_LOOP = 1320, /* a vectorisation expectation outside any
                                                       loop */
  ZELTO_DIAGNOSTIC_VECTORIZATION_EXPECTATION = 1321, /* a loop (not) vectorised against its
                                                        expectation */
  ZELTO_DIAGNOSTIC_LOOP_OPTIMIZED_AWAY = 1322  /* the loop of an expectation is gone */
};
/* Severities of ZeltoRemarkCallback. */
enum ZeltoSeverity {
  ZELTO_SEVERITY_ERROR = 0,
  ZELTO_SEVERITY_WARNING = 1,
  ZELTO_SEVERITY_REMARK = 2 /* a remark or note */
};
/* One diagnostic raised while zelto_OptimizeModule runs. location is empty for LLVM's
 * diagnostics. Neither text is NUL-terminated and both live only until the callback returns.
 * Remarks of performed optimisations are not reported. */
typedef void (*ZeltoRemarkCallback)(void *user, int32_t code, int32_t severity,
                                    const char *location, uint64_t locationLength,
                                    const char *message, uint64_t messageLength);
/* debugInfoFlags of zelto_OptimizeModule: which debug information optimisation keeps
 * (0: none). */
enum ZeltoKeepDebugInfo {
  ZELTO_KEEP_DEBUG_NONE = 0,
  ZELTO_KEEP_DEBUG_LINE_TABLES = 8, /* line tables only (whatever else is set) */
  ZELTO_KEEP_DEBUG_ALL = 32
};
/* Optimises a bound module at level 0 to 3 (higher levels act as 3); optimizeForSize favours
 * small code. Every diagnostic raised in the module's context during the call reaches the
 * callback (a null callback discards them); afterwards the context has no diagnostic
 * callback. Removes the module's "llvm.compiler.used" list. At every level the memory copies,
 * moves and sets (left to LLVM on platforms 4, 5, 7, 10, 12 and 20, and wherever they are
 * volatile) and the comparisons of zelto_Memcmp become the system's own code, and the math
 * declarations get their bodies from the intrinsic provider and are inlined; the coded math
 * intrinsics on constant operands fold to the value their code computes at run time (in
 * floating-point mode 2 the same bits on every host and target). */
ZELTO_API void zelto_OptimizeModule(ZeltoModule module, ZeltoTargetMachine targetMachine,
                                    void *user, ZeltoRemarkCallback callback,
                                    uint32_t optimizationLevel, bool optimizeForSize,
                                    uint32_t debugInfoFlags);
/* (end of section: Finalisation and optimisation) */


/* ---- Just-in-time engine and executable memory ---- */
/* Receives one line of the code listing (NUL-terminated); it gets no user pointer. */
typedef void (*ZeltoJitLogCallback)(const char *text);
/* An engine over a target machine made for the just-in-time engine (forJit); the engine
 * takes the record's LLVM target machine over: zelto_DestroyTargetMachine then frees the
 * record alone, and the record must stay alive while the engine is used. Destroy the engine
 * before its context. */
ZELTO_API ZeltoJit zelto_CreateJIT(ZeltoContext context, ZeltoTargetMachine targetMachine);
/* Hands a bound (and finalised) module to the engine, which owns it from then on: the
 * client must not destroy, change or emit it any more, and zelto_DestroyJIT destroys it. Its
 * link-once ODR functions become internal. An unbound module is a fatal error. */
ZELTO_API void zelto_JITRegisterModule(ZeltoJit jit, ZeltoModule module);
/* Stores address into the pointer global named name + "_Ptr" of a registered module
 * (compiling that module first); nothing happens when no registered module defines it.
 * module is not read. */
ZELTO_API void zelto_JITRegisterExternalFunction(ZeltoJit jit, ZeltoModule module,
                                                 const char *name, void *address);
/* The machine-code address of the module's function, or 0 when the module has none of that
 * name. With a log callback, the functions loaded so far are listed: a line
 * "function <name>:" (with " (main)" for this one) and one line per instruction. Calls to
 * external functions that nothing provides are a fatal error. */
ZELTO_API uint64_t zelto_JITCompileFunction(ZeltoJit jit, ZeltoModule module, const char *name,
                                            ZeltoJitLogCallback log);
/* Destroys the engine with its modules and target machine. */
ZELTO_API void zelto_DestroyJIT(ZeltoJit jit);
/* Protection bits of zelto_AllocateMemory. */
enum ZeltoMemoryProtection {
  ZELTO_MEMORY_READ = 1,
  ZELTO_MEMORY_WRITE = 2,
  ZELTO_MEMORY_EXECUTE = 4
};
/* New page-aligned mapped memory of size bytes with the protection bits. Null on failure. */
ZELTO_API void *zelto_AllocateMemory(uint32_t size, uint32_t protection);
/* Copies count bytes, front to back; the destination must be writable. */
ZELTO_API void zelto_JitWrite(void *destination, const void *source, uint32_t count);
/* Unmaps memory from zelto_AllocateMemory. */
ZELTO_API void zelto_FreeMemory(void *address, uint32_t size);
/* (end of section: Just-in-time engine) */


/* ---- Linking and archives ---- */
/* Output of the linker and the archiver: (user pointer, text, length); the text is not
 * NUL-terminated and lives only during the call. */
typedef void (*ZeltoLinkOutputCallback)(void *user, const char *text, size_t length);
ZELTO_API bool zelto_IsLinkingSupported(void);
/* A hook for argument clean-up; it reads nothing and does nothing. */
ZELTO_API void zelto_LinkSanitizeArgs(int32_t argc, const char **argv);
/* Links with LLD in process, as a linker executable would be run: argv[0] is the program
 * name the linker sees, argv[1] is not read (it may be null), argv[2] the flavour ("ld",
 * "ld.lld", "gnu": ELF; "link": COFF; "ld64", "ld64.lld", "darwin": Mach-O; "wasm",
 * "ld-wasm": WebAssembly; any ASCII case), argv[3] on the linker's own arguments, as it
 * takes them ("-mllvm" options reach LLVM's options for the whole process). argc must be at
 * least 3. The callback runs once with everything the linker printed (also on success,
 * possibly empty) or with the reason the command line was refused. Returns 0 when the link
 * succeeded, else 1, also after one of the linker's fatal errors or a crash inside it (the
 * process goes on). The linker runs on a thread of its own, single-threaded unless the
 * arguments choose a thread count ("--threads=N", COFF "/threads:N"), so that all it allocated
 * goes when the link ends (LLD's worker threads outlive the link and keep what they
 * allocated); one link at a time (see the top of this header). */
ZELTO_API int32_t zelto_Link(int32_t argc, const char **argv, void *user,
                             ZeltoLinkOutputCallback callback);
/* Writes a static archive (Darwin 64-bit BSD format, symbol table "__.SYMDEF_64",
 * deterministic, members named by file name) of the count input files, in order, at
 * outputPath, through a temporary file that is renamed into place. On failure the callback
 * receives each error message (one call each), the result is false and the output path is
 * left as it was. */
ZELTO_API bool zelto_CreateArchive(const char *outputPath, const char **inputPaths,
                                   int32_t count, void *user,
                                   ZeltoLinkOutputCallback callback);
/* (end of section: Linking and archives) */


/* ---- Static-linkage method lookup ---- */
/* For code linked statically into a host, which cannot look its functions up through the
 * dynamic loader. Renames the target module's "zelto.initialize" to "Staticzelto_initialize"
 * and adds to the target the function
 *     void *StaticZeltoStaticMethodLookup(const char *name);
 * (external, exported) that returns the address of the exported definition (linkage code 0)
 * of that exact name among the count modules, or null for any other name. The target may be
 * one of the modules; the others' functions are declared in it for the static linker to
 * bind. A target without "zelto.initialize", or a name that two modules export, is a fatal
 * error. */
ZELTO_API void zelto_ModifyModuleForStaticLinkage(ZeltoModule *modules, int32_t count,
                                                  ZeltoModule target);
/* (end of section: Static-linkage method lookup) */


#ifdef __cplusplus
}
#endif

#endif /* ZELTO_H */
