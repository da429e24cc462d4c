// The codes the header names are the codes the library's own tables use.
#include "context/builtin_types.h"
#include "context/calls.h"
#include "context/constants.h"
#include "context/function_decls.h"
#include "context/function_settings.h"
#include "intrinsics/cpu_target.h"
#include "zelto.h"

#include <gtest/gtest.h>

namespace {

using namespace zelto;

// The header's constants and the library's enums are different enum types.
template <typename Header, typename Library> constexpr bool Same(Header header, Library library) {
  // Both sides are cast to long so that two unrelated enum types, or an enum and a plain integer
  // such as ZELTO_TYPE_UINT128 + 1, can be compared by value. Being constexpr, it can be used in
  // the static_asserts below, where a mismatch stops the build instead of failing a test at run
  // time.
  return static_cast<long>(header) == static_cast<long>(library);
}

// The last clause ties the end of the list as well: the library's count must be one more than the
// code of ZELTO_TYPE_UINT128. A type appended to the library's enum raises the count and breaks
// the build here until the header and this list follow.
static_assert(Same(ZELTO_TYPE_VOID, kBuiltinVoid) && Same(ZELTO_TYPE_BOOL, kBuiltinBool) &&
              Same(ZELTO_TYPE_BOOL8, kBuiltinBool8) && Same(ZELTO_TYPE_BOOL16, kBuiltinBool16) &&
              Same(ZELTO_TYPE_BOOL32, kBuiltinBool32) && Same(ZELTO_TYPE_BYTE, kBuiltinByte) &&
              Same(ZELTO_TYPE_USHORT, kBuiltinUShort) && Same(ZELTO_TYPE_UINT, kBuiltinUInt) &&
              Same(ZELTO_TYPE_ULONG, kBuiltinULong) && Same(ZELTO_TYPE_SBYTE, kBuiltinSByte) &&
              Same(ZELTO_TYPE_SHORT, kBuiltinShort) && Same(ZELTO_TYPE_INT, kBuiltinInt) &&
              Same(ZELTO_TYPE_LONG, kBuiltinLong) && Same(ZELTO_TYPE_FLOAT, kBuiltinFloat) &&
              Same(ZELTO_TYPE_DOUBLE, kBuiltinDouble) && Same(ZELTO_TYPE_METADATA, kBuiltinMetadata) &&
              Same(ZELTO_TYPE_HALF, kBuiltinHalf) && Same(ZELTO_TYPE_POINTER, kBuiltinPointer) &&
              Same(ZELTO_TYPE_UINT128, kBuiltinUInt128) &&
              Same(ZELTO_TYPE_UINT128 + 1, kBuiltinTypeCodeCount));

// Unlike the type codes, this list has no clause for the count, so a CPU added to the library does
// not show up here by itself. It needs a pair in this list and a row in the name table at the end.
static_assert(Same(ZELTO_CPU_AUTO, kCpuAuto) && Same(ZELTO_CPU_X86_SSE2, kCpuX86Sse2) &&
              Same(ZELTO_CPU_X86_SSE4, kCpuX86Sse4) && Same(ZELTO_CPU_X64_SSE2, kCpuX64Sse2) &&
              Same(ZELTO_CPU_X64_SSE4, kCpuX64Sse4) && Same(ZELTO_CPU_AVX, kCpuAvx) &&
              Same(ZELTO_CPU_AVX2, kCpuAvx2) && Same(ZELTO_CPU_WASM32, kCpuWasm32) &&
              Same(ZELTO_CPU_ARMV7A, kCpuArmv7a) && Same(ZELTO_CPU_ARMV8A, kCpuArmv8a) &&
              Same(ZELTO_CPU_ARM_THUMB2, kCpuArmThumb2) && Same(ZELTO_CPU_ARMV8A_HALFFP, kCpuArmv8aHalfFp) &&
              Same(ZELTO_CPU_ARMV9A, kCpuArmv9a) && Same(ZELTO_CPU_WASM64, kCpuWasm64));

// The pairs go by meaning, not by spelling: ZELTO_LINKAGE_INTERNAL_3 belongs to
// kLinkageInternalAlt and ZELTO_LINKAGE_LINKONCE_ODR to kLinkageOneDefinition. Take care to keep
// the three internal codes apart when editing.
static_assert(Same(ZELTO_LINKAGE_EXPORT, kLinkageExport) &&
              Same(ZELTO_LINKAGE_EXTERNAL, kLinkageExternal) &&
              Same(ZELTO_LINKAGE_INTERNAL, kLinkageInternal) &&
              Same(ZELTO_LINKAGE_INTERNAL_3, kLinkageInternalAlt) &&
              Same(ZELTO_LINKAGE_IMPORT, kLinkageImport) &&
              Same(ZELTO_LINKAGE_LINKONCE_ODR, kLinkageOneDefinition) &&
              Same(ZELTO_LINKAGE_INTERNAL_C, kLinkageInternalC));

// These are codes for attributes of a whole function; those of single parameters have their own
// enum and are compared separately below.
static_assert(Same(ZELTO_ATTRIBUTE_NOINLINE, kAttrNoInline) &&
              Same(ZELTO_ATTRIBUTE_ALWAYSINLINE, kAttrAlwaysInline) &&
              Same(ZELTO_ATTRIBUTE_INLINEHINT, kAttrInlineHint) &&
              Same(ZELTO_ATTRIBUTE_OPTNONE, kAttrOptNone) &&
              Same(ZELTO_ATTRIBUTE_READONLY, kAttrReadOnly) &&
              Same(ZELTO_ATTRIBUTE_ARGMEMONLY, kAttrArgMemOnly) &&
              Same(ZELTO_ATTRIBUTE_NOALIAS_RETURN, kAttrNoAliasReturn) &&
              Same(ZELTO_ATTRIBUTE_NORETURN, kAttrNoReturn) && Same(ZELTO_ATTRIBUTE_COLD, kAttrCold) &&
              Same(ZELTO_ATTRIBUTE_SPMD, kAttrSpmd) &&
              Same(ZELTO_ATTRIBUTE_NO_INLINE_LINE_TABLES, kAttrNoInlineLineTables));

// READONLY exists both here and among the function attributes, so the prefix decides which library
// enum it has to be compared with.
static_assert(Same(ZELTO_PARAMETER_ATTRIBUTE_NOCAPTURE, kParamAttrNoCapture) &&
              Same(ZELTO_PARAMETER_ATTRIBUTE_READONLY, kParamAttrReadOnly) &&
              Same(ZELTO_PARAMETER_ATTRIBUTE_NONNULL, kParamAttrNonNull));

static_assert(Same(ZELTO_EXTENSION_SIGN, kExtensionSign) && Same(ZELTO_EXTENSION_ZERO, kExtensionZero));
// A caller passes these as bare numbers, so a shifted value would still compile and silently
// select another kind of tail call. The same holds for the other groups.
static_assert(Same(ZELTO_TAIL_CALL_NOTAIL, kTailCallNoTail) && Same(ZELTO_TAIL_CALL_TAIL, kTailCallTail) &&
              Same(ZELTO_TAIL_CALL_MUSTTAIL, kTailCallMustTail));
static_assert(Same(ZELTO_AGGREGATE_VECTOR, kAggregateVector) &&
              Same(ZELTO_AGGREGATE_ARRAY, kAggregateArray) &&
              Same(ZELTO_AGGREGATE_STRUCT, kAggregateStruct));

// The CPU names the header's constants stand for, as the library prints them.
TEST(HeaderCodes, CpuConstantsNameTheLibrarysCpus) {
  // The code is held as an int, to which the header's constants convert implicitly, so the rows
  // need no casts.
  const struct {
    int code;
    const char *name;
  } cpus[] = {{ZELTO_CPU_AUTO, "auto"},         {ZELTO_CPU_X86_SSE2, "x86_sse2"},
              {ZELTO_CPU_X86_SSE4, "x86_sse4"}, {ZELTO_CPU_X64_SSE2, "x64_sse2"},
              {ZELTO_CPU_X64_SSE4, "x64_sse4"}, {ZELTO_CPU_AVX, "avx"},
              {ZELTO_CPU_AVX2, "avx2"},         {ZELTO_CPU_WASM32, "wasm32"},
              {ZELTO_CPU_ARMV7A, "armv7a"},     {ZELTO_CPU_ARMV8A, "armv8a"},
              {ZELTO_CPU_ARM_THUMB2, "arm_thumb2"}, {ZELTO_CPU_ARMV8A_HALFFP, "armv8a_halffp"},
              {ZELTO_CPU_ARMV9A, "armv9a"},     {ZELTO_CPU_WASM64, "wasm64"}};
  // The static_asserts tie each header constant to a library enumerator, and this loop ties the
  // same number to the printed name, so that ZELTO_CPU_ARM_THUMB2 must come out as "arm_thumb2".
  // EXPECT rather than ASSERT lets the loop go on after a mismatch and report each wrong name in
  // one run.
  for (const auto &cpu : cpus)
    EXPECT_EQ(GetTargetCpuName(cpu.code), cpu.name);
}

} // namespace
