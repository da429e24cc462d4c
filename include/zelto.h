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
/* (end of section: Modules and global variables) */


/* ---- Types ---- */
/* (end of section: Types) */


/* ---- Function declarations and function settings ---- */
/* (end of section: Function declarations and function settings) */


/* ---- Function bodies, labels and control flow ---- */
/* (end of section: Function bodies) */


/* ---- Instructions: arithmetic, comparisons, conversions, memory and constants ---- */
/* (end of section: Instructions) */


/* ---- Calls, memory operations, atomics and vectors ---- */
/* (end of section: Calls) */


/* ---- Intrinsic functions ---- */
/* (end of section: Intrinsic functions) */


#ifdef __cplusplus
}
#endif

#endif /* ZELTO_H */
