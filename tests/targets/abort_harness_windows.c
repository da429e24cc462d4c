/* Windows x64: an abort inside an exported entry of the abort module (abort_module.cpp,
 * built with --context-save) reaches the runtime's abort function with the callee-saved
 * registers xmm6-xmm15 the entry was called with, although the entry's code had changed
 * them: the entry saved them, and the abort trampoline (<prefix>_install_trampoline of the
 * trampoline module) restored them. Also when the entry is called through its address.
 *
 * The abort function here records the registers and the two arguments and escapes to the
 * caller of the entry, as a runtime's abort does. Build with
 * -DZT_VARIANTS='ZT_VARIANT(prefix, level, long_jumps) ...'; level -1 marks a build that did
 * not go through zelto_OptimizeModule, whose entries save nothing. Freestanding: only
 * printf, memcpy and exit are taken from the C library. */
#include <stddef.h>
#include <stdint.h>

int printf(const char *format, ...);
void *memcpy(void *destination, const void *source, size_t size);
void exit(int status);

#ifndef ZT_VARIANTS
#error "ZT_VARIANTS must list the linked builds"
#endif

typedef int32_t (*zt_entry)(int32_t, int32_t);

#define ZT_VARIANT(P, level, long_jumps)                                                       \
  extern int32_t P##_export_get(int32_t, int32_t), P##_call_via_table(int32_t, int32_t);
ZT_VARIANTS
#undef ZT_VARIANT

struct zt_variant {
  const char *name;
  int level;
  zt_entry export_get, call_via_table;
};
#define ZT_VARIANT(P, level, long_jumps) {#P, level, P##_export_get, P##_call_via_table},
static const struct zt_variant zt_variants[] = {ZT_VARIANTS};
#undef ZT_VARIANT

void zt_install_trampoline(void);

/* ---- The runtime side ---- */

/* Objects that use floating point refer to it; the C library would define it. */
int _fltused;

void *zelto_abort_Ptr;
static void *thread_slot;
static void *get_thread_slot(void) { return &thread_slot; }
void *(*thread_slot_accessor)(void) __asm__("zelto.pForSetTLS") = get_thread_slot;

/* The module's pass_handler entry, which this harness does not run, calls it. */
void zt_observe_handler(void *pointer, const char *message) {
  (void)pointer;
  (void)message;
}

/* Written by the assembly below. */
uint8_t zt_abort_xmm[160] __attribute__((aligned(16)));
int64_t zt_abort_a, zt_abort_b;
int32_t zt_abort_calls;
void *zt_escape_rsp;

/* Calls entry(a, b) with xmm6-xmm15 loaded from pattern (160 bytes) and returns its
 * result, or -1 when the abort function escaped; the caller's registers are kept. */
int32_t zt_call_with_xmm(zt_entry entry, int32_t a, int32_t b, const uint8_t *pattern);
/* The abort function: records xmm6-xmm15 and its arguments, then escapes. */
void zt_abort_entry(int64_t a, int64_t b);
/* Called by the module's entry: leaves xmm6-xmm15 all ones, as code of the entry that
 * uses them would at the time of an abort. */
void zt_clobber_xmm(void);

#define ZT_XMM_ALL(op) op(6, 0) op(7, 16) op(8, 32) op(9, 48) op(10, 64) op(11, 80) op(12, 96) \
  op(13, 112) op(14, 128) op(15, 144)
#define ZT_SAVE_TO_FRAME(n, offset) "  movdqu %xmm" #n ", " #offset "+32(%rsp)\n"
#define ZT_LOAD_FROM_FRAME(n, offset) "  movdqu " #offset "+32(%rsp), %xmm" #n "\n"
#define ZT_LOAD_PATTERN(n, offset) "  movdqu " #offset "(%r9), %xmm" #n "\n"
#define ZT_RECORD(n, offset) "  movdqa %xmm" #n ", zt_abort_xmm+" #offset "(%rip)\n"
#define ZT_ALL_ONES(n, offset) "  pcmpeqd %xmm" #n ", %xmm" #n "\n"
__asm__(".text\n"
        ".globl zt_call_with_xmm\n"
        "zt_call_with_xmm:\n"
        "  pushq %rbp\n  pushq %rbx\n  pushq %rsi\n  pushq %rdi\n"
        "  pushq %r12\n  pushq %r13\n  pushq %r14\n  pushq %r15\n"
        "  subq $200, %rsp\n" ZT_XMM_ALL(ZT_SAVE_TO_FRAME)
        "  movq %rsp, zt_escape_rsp(%rip)\n" ZT_XMM_ALL(ZT_LOAD_PATTERN)
        "  movq %rcx, %rax\n  movl %edx, %ecx\n  movl %r8d, %edx\n"
        "  callq *%rax\n"
        "zt_call_return:\n" ZT_XMM_ALL(ZT_LOAD_FROM_FRAME)
        "  addq $200, %rsp\n"
        "  popq %r15\n  popq %r14\n  popq %r13\n  popq %r12\n"
        "  popq %rdi\n  popq %rsi\n  popq %rbx\n  popq %rbp\n"
        "  retq\n"
        ".globl zt_abort_entry\n"
        "zt_abort_entry:\n" ZT_XMM_ALL(ZT_RECORD)
        "  movq %rcx, zt_abort_a(%rip)\n  movq %rdx, zt_abort_b(%rip)\n"
        "  incl zt_abort_calls(%rip)\n"
        "  movq zt_escape_rsp(%rip), %rsp\n"
        "  movl $-1, %eax\n"
        "  jmp zt_call_return\n"
        ".globl zt_clobber_xmm\n"
        "zt_clobber_xmm:\n" ZT_XMM_ALL(ZT_ALL_ONES) "  retq\n");

/* ---- Checking ---- */

static int check_count, mismatch_count;
static const char *current_variant, *current_case;
static int current_input;

static void check(const char *what, long long got, long long expected) {
  ++check_count;
  if (got == expected)
    return;
  ++mismatch_count;
  printf("MISMATCH %s %s(%d) %s: got %lld expected %lld\n", current_variant, current_case,
         current_input, what, got, expected);
}

static int same_text(const char *got, const char *expected) {
  while (*got && *got == *expected)
    ++got, ++expected;
  return *got == *expected;
}

static uint8_t outer_record[176] __attribute__((aligned(32)));

static void check_entry(const struct zt_variant *v, const char *name, zt_entry entry) {
  static const int32_t inputs[] = {3, 8, -1};
  for (unsigned i = 0; i < sizeof inputs / sizeof *inputs; ++i) {
    int32_t a = inputs[i];
    uint8_t pattern[160];
    for (int k = 0; k < 160; ++k)
      pattern[k] = (uint8_t)(k * 7 + 13 * i + 1);
    /* An older record of the thread, whose registers an abort must not see. */
    *(void **)outer_record = 0;
    for (int k = 0; k < 160; ++k)
      outer_record[16 + k] = 0xEE;
    thread_slot = outer_record;
    zt_abort_calls = 0;
    current_case = name;
    current_input = a;

    int32_t result = zt_call_with_xmm(entry, a, 0, pattern);
    const int saves = v->level >= 0;
    if ((uint32_t)a < 8) {
      check("value", result, 11 * (a + 1));
      check("aborts", zt_abort_calls, 0);
      check("thread slot after the entry", thread_slot == outer_record, 1);
      continue;
    }
    check("value (escaped)", result, -1);
    check("aborts", zt_abort_calls, 1);
    check("first argument", same_text((const char *)(intptr_t)zt_abort_a, "index out of range"), 1);
    check("second argument", same_text((const char *)(intptr_t)zt_abort_b, "export_get"), 1);
    int restored = 1, sentinel = 1;
    for (int k = 0; k < 160; ++k) {
      restored &= zt_abort_xmm[k] == pattern[k];
      sentinel &= zt_abort_xmm[k] == 0xEE;
    }
    /* Without the pipeline nothing saved the entry's registers: the trampoline restores
     * the older record, and pops it. */
    check("xmm6-xmm15 as the entry was called with", restored, saves);
    check("xmm6-xmm15 of the older record", sentinel, !saves);
    check("thread slot after the abort", thread_slot == (saves ? (void *)outer_record : 0), 1);
  }
}

static int run_all(void) {
  zelto_abort_Ptr = (void *)zt_abort_entry;
  zt_install_trampoline();
  check_count += 1;
  if (zelto_abort_Ptr == (void *)zt_abort_entry) {
    ++mismatch_count;
    printf("MISMATCH the trampoline was not installed\n");
  }
  unsigned count = sizeof zt_variants / sizeof *zt_variants;
  for (unsigned i = 0; i < count; ++i) {
    int before = mismatch_count;
    current_variant = zt_variants[i].name;
    check_entry(&zt_variants[i], "export_get", zt_variants[i].export_get);
    check_entry(&zt_variants[i], "call_via_table", zt_variants[i].call_via_table);
    printf("%s: level %d: %s\n", current_variant, zt_variants[i].level,
           mismatch_count == before ? "ok" : "MISMATCHES");
  }
  printf("zt-harness: %u builds, %d checks, %d mismatches\n", count, check_count,
         mismatch_count);
  return mismatch_count == 0 ? 0 : 1;
}

int mainCRTStartup(void) {
  exit(run_all());
  return 0;
}
