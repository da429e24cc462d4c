/* zelto: a compiler back end over LLVM, driven through a flat C interface.
 *
 * Every object crosses the interface as an opaque handle. Values (instructions,
 * constants, arguments, functions, global variables and locals) share the one handle
 * type ZeltoValue; labels are basic blocks. This header compiles as C99 and as C++. */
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

/* The fatal-error handler receives the message; when it returns the process ends. */
typedef void (*ZeltoFatalErrorHandler)(const char *message);

/* ---- Version queries, context, embedded modules and error handler ---- */
ZELTO_API int zelto_GetVersion(void);
ZELTO_API int zelto_GetLLVMMajorVersion(void);
ZELTO_API int zelto_GetStubArchitecture(void);
ZELTO_API ZeltoContext zelto_CreateContext(void);
ZELTO_API void zelto_DestroyContext(ZeltoContext context);
ZELTO_API ZeltoModule zelto_GetSharedModule(ZeltoContext context);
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
typedef void (*ZeltoModuleGlobalCallback)(void *userData, ZeltoModule module, ZeltoValue global);
/* Calls the callback for each global variable in module order; it must not erase the global
 * it is given. */
ZELTO_API void zelto_ForEachModuleGlobal(ZeltoModule module, void *userData,
                                         ZeltoModuleGlobalCallback callback);
/* Clones the source's globals (with their initializers and the globals they reach) into the
 * destination. With merge, a global the destination already has by name (not internal or
 * private) is not cloned; it takes the source's alignment when that is larger. */
ZELTO_API void zelto_CloneGlobals(ZeltoModule source, ZeltoModule destination, bool merge);
/* Linkage codes: 0 export, 1 external (and no longer constant), 3 internal, 2 and any other
 * code private. */
ZELTO_API void zelto_SetGlobalVariableLinkage(ZeltoValue global, int code);
ZELTO_API void zelto_ClearGlobalVariableInitialiser(ZeltoValue global);
/* (end of section: Modules and global variables) */


/* ---- Types ---- */
/* Built-in type codes: 0 void, 1 i1, 2-4 i8/i16/i32 (bool in 8, 16, 32 bits), 5-8 i8, i16,
 * i32, i64 (unsigned), 9-12 i8, i16, i32, i64 (signed), 13 float, 14 double, 15 metadata,
 * 16 half, 17 ptr, 18 i128. Any other code is a fatal error. */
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
 * holding the flag; its body is given with Begin/AddStructMember/EndStructBody. */
ZELTO_API ZeltoType zelto_CreateStruct(ZeltoModule module, const char *name, int flag);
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
 * range and pointee type of the last one added), End creates the function and frees the
 * builder. extension: 1 signext, 2 zeroext. kind: 1 byval, 2 sret (both need a pointee
 * type; an sret slot is storage no other pointer reaches during the call, which the
 * optimiser relies on), 3 inreg, 4 nonnull and not captured. */
ZELTO_API ZeltoFunctionDeclBuilder zelto_BeginFunction(ZeltoModule module, ZeltoType returnType,
                                                       int flags, const char *name);
ZELTO_API void zelto_AddFunctionParameter(ZeltoFunctionDeclBuilder builder, ZeltoType type,
                                          const char *name, bool noAlias, int extension,
                                          int kind);
ZELTO_API void zelto_AddIntRangeAssumptionToLastParameter(ZeltoFunctionDeclBuilder builder,
                                                          int signedness, ZeltoValue low,
                                                          ZeltoValue high);
ZELTO_API void zelto_AddPointeeTypeToLastParameter(ZeltoFunctionDeclBuilder builder,
                                                   ZeltoType type);
ZELTO_API void zelto_AddInt64MetadataToFunction(ZeltoFunctionDeclBuilder builder, int64_t value);
ZELTO_API ZeltoValue zelto_EndFunction(ZeltoFunctionDeclBuilder builder);
/* Linkage codes: 0 export, 1 external, 2 and 3 internal fast, 4 import, 5 link-once ODR,
 * 6 internal C; other codes change nothing. */
ZELTO_API void zelto_SetFunctionLinkage(ZeltoValue function, int code);
/* Attribute codes: 0 noinline, 1 alwaysinline, 2 inlinehint, 3 optnone, 4 read-only memory,
 * 5 argument memory only, 6 noalias result, 7 noreturn, 8 cold, 9 "zelto.spmd" (and
 * noinline), 10 no inline line tables; other codes change nothing. A "zelto.spmd" function is
 * written for one lane of a data-parallel loop, and the front end calls it only from such
 * loops: the optimiser marks the innermost loop around each call parallel (no dependence
 * through memory between its iterations, the function's accesses included), forces its
 * vectorisation and inlines the calls. */
ZELTO_API void zelto_SetFunctionAttribute(ZeltoValue function, int code);
ZELTO_API void zelto_SetParameterAttribute(ZeltoValue function, int parameterIndex, int code);
ZELTO_API void zelto_SetFunctionStackProtectorLevel(ZeltoValue function, int level,
                                                    uint32_t bufferSize);
ZELTO_API void zelto_SetFunctionLibraryAndName(ZeltoValue function, const char *library,
                                               const char *entryName);
ZELTO_API void zelto_SetFunctionFloatMode(ZeltoValue function, int mode);
ZELTO_API void zelto_DumpFunction(ZeltoValue function);
ZELTO_API ZeltoValue zelto_FindFunctionByName(ZeltoModule module, const char *name);
ZELTO_API ZeltoType zelto_GetFunctionType(ZeltoValue function);
ZELTO_API uint32_t zelto_GetFunctionTypeParameterCount(ZeltoType functionType);
ZELTO_API bool zelto_IsFunctionWithVoidReturnType(ZeltoValue function);
ZELTO_API void zelto_SetFunctionName(ZeltoValue value, const char *name);
ZELTO_API void zelto_DeleteFunctionBody(ZeltoValue function);
ZELTO_API ZeltoValue zelto_CopyFunctionSignature(ZeltoValue function, const char *newName);
ZELTO_API int zelto_GetMetaCount(ZeltoValue function);
ZELTO_API int64_t zelto_GetMetaIndex(ZeltoValue function, uint32_t operandIndex);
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
/* Signedness arguments: 1 signed, other values unsigned. */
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
/* Constant aggregates, element by element. kind: 0 vector and 1 array (type: the element
 * type; other element types are bit-cast to it), 2 struct (type: the struct type). End
 * gives the constant (null for other kinds) and frees the builder. */
ZELTO_API ZeltoConstantAggregateBuilder zelto_BeginConstantAggregate(int kind, ZeltoType type);
ZELTO_API void zelto_AddConstantAggregateValue(ZeltoConstantAggregateBuilder builder,
                                               ZeltoValue value);
ZELTO_API ZeltoValue zelto_EndConstantAggregate(ZeltoConstantAggregateBuilder builder);
/* (end of section: Instructions) */


/* ---- Calls, memory operations, atomics and vectors ---- */
/* Calls: Begin (direct or indirect), one AddCallArgument per argument in order, End emits
 * the call and frees the call builder. Tail-call kind: 1 notail, 2 tail, 3 musttail, other
 * values none. A direct call takes the callee's calling convention and parameter
 * attributes. The range assumption gives the result the range low to high inclusive. */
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

/* LLVM intrinsics and atomics. prefetch's readWrite and locality are i32 constants. pause
 * returns null on architectures without a spin-wait hint. likely, unlikely and assume take
 * any condition that zelto_ConvertToBool1 accepts. atomic_and and atomic_or return the old
 * value. */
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

/* flags: bit 0 produces debug information (CodeView unless bit 1), bit 1 DWARF, bit 2 marks
 * the code optimised (enables nothing by itself), bit 3 line tables only. Adds the module
 * flags "Debug Info Version" and (CodeView) "CodeView" when missing, and the producer to
 * "llvm.ident" when enabled. */
ZELTO_API ZeltoDebugModule zelto_CreateDebugModule(ZeltoModule module, uint32_t flags,
                                                   const char *fileName, const char *directory,
                                                   const char *frontendVersion);
/* A null debug module is ignored. */
ZELTO_API void zelto_DestroyDebugModule(ZeltoDebugModule debugModule);
/* Call before the module is written; deleteTemporaries drops struct forward declarations
 * whose body never came. */
ZELTO_API void zelto_FinalizeDebugModule(ZeltoDebugModule debugModule,
                                         int32_t deleteTemporaries);
/* checksumKind: 0 none, 1 SHA-1, other SHA-256; a null checksum is none. */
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
 * at objectPointerIndex (-1: none) is marked as the object pointer. End frees the builder. */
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
/* argumentNumber 0xFFFFFFFF declares a plain local, other numbers a parameter (from 1).
 * Line tables describe no variables: a line-tables-only debug module gives null. */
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
/* The TargetCpu code of this host's x86 feature level: 3 (x64_sse2) to 6 (avx2). */
ZELTO_API int32_t zelto_GetTargetCpuFromHost(void);
/* A target machine for a platform code (0-20) and a CPU code (0-13, 0 "auto"). osVersion is
 * read for platforms 4, 12, 18 and 19; objectFormat (0 ELF, 1 COFF, 2 MachO, 3 Wasm, other:
 * the triple's own) ahead of time only; wasmThreads for CPU codes 7 and 13 only. "auto" on a
 * platform without a default CPU and a triple no target supports are fatal errors. */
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
/* Receives the next size bytes of an output. */
typedef void (*ZeltoWriteCallback)(void *user, const char *data, size_t size);
/* Overwrites size bytes at offset of what the write callback has delivered so far. */
typedef void (*ZeltoPositionedWriteCallback)(void *user, const char *data, size_t size,
                                             uint64_t offset);
/* A message of length bytes; the text is not NUL-terminated. */
typedef void (*ZeltoMessageCallback)(void *user, const char *text, size_t length);

/* Parses bitcode or IR text into a new module of the context, owned by the caller. Returns
 * null when parsing fails; diagnostics and the parse error reach the error callback. */
ZELTO_API ZeltoModule zelto_ReadModule(ZeltoContext context, const char *data, size_t size,
                                       void *user, ZeltoMessageCallback error);
/* Emits an object file in the target machine's format; sets the module's triple and data
 * layout to the machine's first. */
ZELTO_API void zelto_WriteModuleObjectToMemory(ZeltoTargetMachine targetMachine,
                                               ZeltoModule module, void *user,
                                               ZeltoWriteCallback write,
                                               ZeltoPositionedWriteCallback positionedWrite);
/* Emits assembly text, with comments when verbose is true; the module must be bound. */
ZELTO_API void zelto_PrintModuleAssembly(ZeltoTargetMachine targetMachine, bool verbose,
                                         ZeltoModule module, void *user,
                                         ZeltoWriteCallback write);
/* Writes the module as bitcode. */
ZELTO_API void zelto_WriteModule(ZeltoModule module, void *user, ZeltoWriteCallback write);
/* Prints the module as IR text. */
ZELTO_API void zelto_PrintModule(ZeltoModule module, void *user, ZeltoWriteCallback write);
/* (end of section: Reading, writing and printing) */


/* ---- Verification and cross-checking of per-CPU modules ---- */
/* Runs LLVM's verifier, whose text streams to the callback, then checks what it lets through:
 * direct calls (not through another signature) must agree with the callee on the calling
 * convention and on the sret, byval, inreg and inalloca parameter attributes, sret and byval
 * must carry their types, and debug subprograms must retain only their own local variables.
 * The first such finding reaches the callback as one message. Returns 1 when the module is
 * broken, else 0. A null callback discards the text. */
ZELTO_API int32_t zelto_VerifyModule(ZeltoModule module, void *user, ZeltoWriteCallback callback);
/* Receives one conflict found by zelto_CrossVerifyModulesForDispatch (not NUL-terminated);
 * the result is ignored. */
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
/* Receives one NUL-terminated function name, valid during the call. */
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
 * applies the target machine's floating-point mode to the floating-point operations (3: all
 * fast-math flags; 2 and above otherwise: none), and puts "frame-pointer"="all" (and, for
 * platform 1, "no-jump-tables"="true") on every defined function. A declaration whose name
 * begins "zelto_armneon_" or "zelto_arm64_" gets the Arm Neon wrapper's body (internal,
 * always inlined, C convention); fatal errors: a wrapper no module of the CPU code holds
 * ("Unable to find Arm Neon function `<name>`"), a declaration of another type, and a
 * wrapper whose target features the CPU code lacks (named in the message). */
ZELTO_API void zelto_FinalizeModule(ZeltoModule module, ZeltoTargetMachine targetMachine);

/* One diagnostic raised while zelto_OptimizeModule runs. code is the system's diagnostic
 * code (1310, 1320, 1321, 1322) or 0 for LLVM's own; severity 0 error, 1 warning, 2 remark or
 * note; location is empty for LLVM's diagnostics. Neither text is NUL-terminated and both live
 * only until the callback returns. Remarks of performed optimisations are not reported. */
typedef void (*ZeltoRemarkCallback)(void *user, int32_t code, int32_t severity,
                                    const char *location, uint64_t locationLength,
                                    const char *message, uint64_t messageLength);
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
/* Receives one line of the code listing (NUL-terminated). */
typedef void (*ZeltoJitLogCallback)(const char *text);
/* An engine over a target machine made for the just-in-time engine (forJit); the engine
 * takes the record's LLVM target machine over. Destroy the engine before its context. */
ZELTO_API ZeltoJit zelto_CreateJIT(ZeltoContext context, ZeltoTargetMachine targetMachine);
/* Hands a bound (and finalised) module to the engine, which owns it from then on; its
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
/* New page-aligned mapped memory of size bytes; protection: bit 0 read, bit 1 write, bit 2
 * execute. Null on failure. */
ZELTO_API void *zelto_AllocateMemory(uint32_t size, uint32_t protection);
/* Copies count bytes, front to back; the destination must be writable. */
ZELTO_API void zelto_JitWrite(void *destination, const void *source, uint32_t count);
/* Unmaps memory from zelto_AllocateMemory. */
ZELTO_API void zelto_FreeMemory(void *address, uint32_t size);
/* (end of section: Just-in-time engine) */


/* ---- Linking and archives ---- */
/* Output of the linker and the archiver: (user pointer, text, length); the text is not
 * NUL-terminated. */
typedef void (*ZeltoLinkOutputCallback)(void *user, const char *text, size_t length);
ZELTO_API bool zelto_IsLinkingSupported(void);
/* A hook for argument clean-up; it reads nothing and does nothing. */
ZELTO_API void zelto_LinkSanitizeArgs(int32_t argc, const char **argv);
/* Links with LLD in process. argv[0] is the program name the linker sees, argv[1] is not
 * read, argv[2] the flavour ("ld", "ld.lld", "gnu": ELF; "link": COFF; "ld64", "ld64.lld",
 * "darwin": Mach-O; "wasm", "ld-wasm": WebAssembly; any ASCII case), the rest the linker's
 * arguments. The callback runs once with everything the linker printed (also on success,
 * possibly empty) or with the reason the command line was refused. Returns 0 when the link
 * succeeded, else 1, also after one of the linker's fatal errors (the process goes on). */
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
