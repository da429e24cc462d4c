/* Runs the bounds checks of the abort module (abort_module.cpp) for every build linked
 * into this program, on in-range and out-of-range inputs, and checks that each abort
 * fires on the same inputs, with the same arguments and after the same side effects as
 * the source says, and ends as the build asks: a long jump back into the module's run
 * entry, a debug trap (caught here as a signal) once the abort passes have run, or the
 * front end's own continuation (-2) where they have not.
 *
 * Build with -DZT_VARIANTS='ZT_VARIANT(prefix, level, long_jumps) ...'; level -1 marks a
 * build that did not go through zelto_OptimizeModule. POSIX only (signals). */
#include <setjmp.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#ifndef ZT_VARIANTS
#error "ZT_VARIANTS must list the linked builds"
#endif

typedef int32_t (*zt_entry)(int32_t, int32_t);

#define ZT_LANE_DATA 32
#define ZT_DECLARE(P)                                                                          \
  extern int32_t P##_run(zt_entry, int32_t, int32_t);                                          \
  extern int32_t P##_get(int32_t, int32_t), P##_pair(int32_t, int32_t);                        \
  extern int32_t P##_pass_handler(int32_t, int32_t), P##_scale(int32_t, int32_t);              \
  extern int32_t P##_log, P##_in[ZT_LANE_DATA], P##_out[ZT_LANE_DATA];
#define ZT_VARIANT(P, level, long_jumps) ZT_DECLARE(P)
ZT_VARIANTS
#undef ZT_VARIANT

struct zt_variant {
  const char *name;
  int level;
  int long_jumps;
  int32_t (*run)(zt_entry, int32_t, int32_t);
  zt_entry get, pair, pass_handler, scale;
  int32_t *log, *in, *out;
};

#define ZT_VARIANT(P, level, long_jumps)                                                       \
  {#P, level, long_jumps, P##_run, P##_get, P##_pair, P##_pass_handler, P##_scale, &P##_log,   \
   P##_in, P##_out},
static const struct zt_variant zt_variants[] = {ZT_VARIANTS};
#undef ZT_VARIANT

/* ---- The runtime side: the abort function, the observer and the trap catcher ---- */

void *zelto_abort_Ptr;

static const int32_t *abort_log; /* the log of the build being run */
static struct {
  int calls;
  const void *first, *second;
  int32_t log;
} aborted;
static struct {
  int calls;
  void *pointer;
  const char *message;
} observed;

static void zt_abort(const void *first, const void *second) {
  ++aborted.calls;
  aborted.first = first;
  aborted.second = second;
  aborted.log = *abort_log;
}

void zt_observe_handler(void *pointer, const char *message) {
  ++observed.calls;
  observed.pointer = pointer;
  observed.message = message;
}

static sigjmp_buf trap_return;
static volatile sig_atomic_t trap_signal;
static void on_trap(int signal_number) {
  trap_signal = signal_number;
  siglongjmp(trap_return, 1);
}

enum { RETURNED, TRAPPED };
struct zt_outcome {
  int how;
  int32_t value;
  int32_t log;
};
static volatile struct zt_outcome last;

static void run_case(const struct zt_variant *v, zt_entry entry, int32_t a, int32_t b) {
  memset(&aborted, 0, sizeof aborted);
  memset(&observed, 0, sizeof observed);
  *v->log = 0;
  abort_log = v->log;
  trap_signal = 0;
  last.how = TRAPPED;
  last.value = 0;
  if (sigsetjmp(trap_return, 1) == 0) {
    last.value = v->run(entry, a, b);
    last.how = RETURNED;
  }
  last.log = *v->log;
}

/* ---- Checking ---- */

static int check_count, mismatch_count;
static const struct zt_variant *current;
static const char *current_case;
static int current_input;

static void check(const char *what, long long got, long long expected) {
  ++check_count;
  if (got == expected)
    return;
  ++mismatch_count;
  printf("MISMATCH %s %s(%d) %s: got %lld expected %lld\n", current->name, current_case,
         current_input, what, got, expected);
}

static void check_text(const char *what, const void *got, const char *expected) {
  ++check_count;
  if (got && strcmp((const char *)got, expected) == 0)
    return;
  ++mismatch_count;
  printf("MISMATCH %s %s(%d) %s: got \"%s\" expected \"%s\"\n", current->name, current_case,
         current_input, what, got ? (const char *)got : "(null)", expected);
}

static void begin(const char *name, int input) {
  current_case = name;
  current_input = input;
}

static void expect_no_abort(int32_t value, int32_t log) {
  check("aborts", aborted.calls, 0);
  check("outcome", last.how, RETURNED);
  check("value", last.value, value);
  check("log", last.log, log);
}

/* One abort that saw the log as it was, then the end the build asks for. */
static void expect_abort(int32_t log) {
  check("aborts", aborted.calls, 1);
  check("log at the abort", aborted.log, log);
  check("log after", last.log, log);
  if (current->long_jumps && current->level >= 0) {
    check("outcome (long jump)", last.how, RETURNED);
    check("value (long jump)", last.value, -1);
  } else if (!current->long_jumps && current->level >= 2) {
    check("outcome (trap)", last.how, TRAPPED);
    ++check_count;
    if (trap_signal != SIGTRAP && trap_signal != SIGILL) {
      ++mismatch_count;
      printf("MISMATCH %s %s(%d): trapped with signal %d\n", current->name, current_case,
             current_input, (int)trap_signal);
    }
  } else {
    check("outcome (returned)", last.how, RETURNED);
    check("value (returned)", last.value, -2);
  }
}

static int32_t data_at(int32_t index) { return 11 * (index + 1); }

static void check_get(const struct zt_variant *v) {
  static const int32_t inputs[] = {0, 7, 8, -1, 1000};
  for (unsigned i = 0; i < sizeof inputs / sizeof *inputs; ++i) {
    int32_t a = inputs[i];
    begin("get", a);
    run_case(v, v->get, a, 0);
    if ((uint32_t)a < 8) {
      expect_no_abort(data_at(a), 12);
      continue;
    }
    expect_abort(1);
    check_text("first", aborted.first, "index out of range");
    check_text("second", aborted.second, "get");
  }
}

/* The second check must see "log 3" done, however the two checks are arranged. */
static void check_pair(const struct zt_variant *v) {
  static const int32_t inputs[][2] = {{1, 2}, {8, 2}, {2, 9}, {9, 9}, {7, 7}};
  for (unsigned i = 0; i < sizeof inputs / sizeof *inputs; ++i) {
    int32_t a = inputs[i][0], b = inputs[i][1];
    int32_t first_log = (uint32_t)b < 8 ? 6 : 5;
    begin("pair", (int)(a * 100 + b));
    run_case(v, v->pair, a, b);
    if ((uint32_t)a >= 8) {
      expect_abort(first_log);
      check_text("site", aborted.second, "pair.a");
    } else if ((uint32_t)b >= 8) {
      expect_abort(first_log * 10 + 3);
      check_text("site", aborted.second, "pair.b");
    } else {
      expect_no_abort(data_at(a) + data_at(b), (first_log * 10 + 3) * 10 + 4);
    }
  }
}

/* Handing the abort pointer to a function is no abort. */
static void check_pass_handler(const struct zt_variant *v) {
  static const int32_t inputs[] = {3, 8};
  for (unsigned i = 0; i < 2; ++i) {
    int32_t a = inputs[i];
    begin("pass_handler", a);
    run_case(v, v->pass_handler, a, 0);
    expect_no_abort(a < 8 ? a : -3, 0);
    check("observed", observed.calls, a < 8 ? 0 : 1);
    if (a >= 8) {
      check("observed pointer", observed.pointer == zelto_abort_Ptr, 1);
      check_text("observed message", observed.message, "index out of range");
    }
  }
}

/* The loop may run 4 or 8 lanes at a time: the abort must report the first negative
 * element as the scalar loop does, also when later lanes of its vector are negative. */
static void check_scale(const struct zt_variant *v) {
  static const struct {
    int32_t n;
    int negatives[3];
  } cases[] = {
      {32, {-1, -1, -1}}, {32, {9, 11, -1}}, {32, {13, 2, 3}}, {32, {6, 1, -1}},
      {5, {7, -1, -1}},   {29, {27, 28, -1}}, {16, {15, 12, 14}},
  };
  for (unsigned c = 0; c < sizeof cases / sizeof *cases; ++c) {
    int32_t n = cases[c].n;
    int first = -1;
    for (int i = 0; i < ZT_LANE_DATA; ++i) {
      v->in[i] = i * 5 + 1;
      v->out[i] = 0;
    }
    for (int k = 0; k < 3; ++k) {
      int index = cases[c].negatives[k];
      if (index < 0)
        continue;
      v->in[index] = -index - 1;
      if (index < n && (first < 0 || index < first))
        first = index;
    }
    begin("scale", (int)c);
    run_case(v, v->scale, n, 0);
    if (first < 0) {
      expect_no_abort(n, 0);
      for (int i = 0; i < n; ++i)
        check("out", v->out[i], v->in[i] * 3);
      continue;
    }
    expect_abort(0);
    check("first is &out[k]", (long long)((const int32_t *)aborted.first - v->out), first);
    check("second is &in[k]", (long long)((const int32_t *)aborted.second - v->in), first);
  }
}

int main(void) {
  /* A crash must not swallow what was printed before it. */
  setvbuf(stdout, 0, _IONBF, 0);
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = on_trap;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTRAP, &action, 0);
  sigaction(SIGILL, &action, 0);
  zelto_abort_Ptr = (void *)zt_abort;

  unsigned count = sizeof zt_variants / sizeof *zt_variants;
  for (unsigned i = 0; i < count; ++i) {
    current = &zt_variants[i];
    int before = mismatch_count;
    printf("%s: ", current->name);
    check_get(current);
    check_pair(current);
    check_pass_handler(current);
    check_scale(current);
    printf("level %d, %s: %s\n", current->level,
           current->long_jumps ? "long jumps" : "traps",
           mismatch_count == before ? "ok" : "MISMATCHES");
  }
  printf("zt-harness: %d builds, %d checks, %d mismatches\n", count, check_count, mismatch_count);
  return mismatch_count == 0 ? 0 : 1;
}
