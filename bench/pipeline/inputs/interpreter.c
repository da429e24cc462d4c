/* A stack-machine interpreter with a switch dispatch loop, a verifier and a few image and
 * signal filters written the way generated code often looks. */
#include <stddef.h>
#include <stdint.h>

/* OP_COUNT must stay last: it then equals the number of opcodes, 26, and verify uses it as the
   bound for valid ones. */
enum Op {
  OP_PUSH, OP_POP, OP_DUP, OP_SWAP, OP_ADD, OP_SUB, OP_MUL, OP_DIV, OP_MOD, OP_NEG,
  OP_AND, OP_OR, OP_XOR, OP_SHL, OP_SHR, OP_EQ, OP_LT, OP_GT, OP_JMP, OP_JZ, OP_JNZ,
  OP_LOAD, OP_STORE, OP_CALL, OP_RET, OP_HALT, OP_COUNT
};

/* The array sizes must remain powers of two, because run keeps indices in range with the masks 255
   and 63. sp and fp count the entries in use and are themselves not masked. */
typedef struct {
  int64_t stack[256];
  int64_t locals[64];
  int32_t frames[64];
  int sp, fp;
} Machine;

typedef struct {
  uint8_t op;
  /* A constant for OP_PUSH, an instruction index for jumps and calls, a slot number for OP_LOAD
     and OP_STORE; the other opcodes ignore it. */
  int32_t arg;
} Instr;

/* 0 when the program is well formed: known opcodes, jump and call targets in range. */
int verify(const Instr *code, int count) {
  for (int pc = 0; pc < count; ++pc) {
    const Instr *in = &code[pc];
    /* Errors return pc + 1, so a bad instruction at index 0 gives 1 and stays distinct from the 0
       of success. */
    if (in->op >= OP_COUNT)
      return pc + 1;
    switch (in->op) {
    case OP_JMP:
    case OP_JZ:
    case OP_JNZ:
    case OP_CALL:
      if (in->arg < 0 || in->arg >= count)
        return pc + 1;
      break;
    case OP_LOAD:
    case OP_STORE:
      if (in->arg < 0 || in->arg >= 64)
        return pc + 1;
      break;
    default:
      break;
    }
  }
  return 0;
}

/* Runs until the program halts, pc leaves the code or budget instructions have been executed, then
   returns the top of the stack, or 0 if it is empty. Locals are not cleared, so the caller must
   set them up. An unknown opcode returns -1, which a program can also produce as its result. */
int64_t run(Machine *m, const Instr *code, int count, long budget) {
  int pc = 0;
  m->sp = 0;
  m->fp = 0;
  while (budget-- > 0 && pc >= 0 && pc < count) {
    /* pc already points to the next instruction here, which is why OP_CALL can save it as the
       return address and jumps simply replace it. */
    const Instr in = code[pc++];
    int64_t a, b;
    switch (in.op) {
    case OP_PUSH: m->stack[m->sp++ & 255] = in.arg; break;
    case OP_POP: --m->sp; break;
    case OP_DUP: a = m->stack[(m->sp - 1) & 255]; m->stack[m->sp++ & 255] = a; break;
    case OP_SWAP:
      a = m->stack[(m->sp - 1) & 255];
      m->stack[(m->sp - 1) & 255] = m->stack[(m->sp - 2) & 255];
      m->stack[(m->sp - 2) & 255] = a;
      break;
/* Pops b and overwrites a with the result, so the stack shrinks by one. Pushing 7 and then 2
   before OP_SUB leaves 5. */
#define BINARY(OP, EXPR)                                                                   \
  case OP:                                                                                 \
    b = m->stack[--m->sp & 255];                                                           \
    a = m->stack[(m->sp - 1) & 255];                                                       \
    m->stack[(m->sp - 1) & 255] = (EXPR);                                                  \
    break;
      /* A zero divisor gives 0, shift counts are taken modulo 64, and comparisons leave 1 or 0. */
      BINARY(OP_ADD, a + b)
      BINARY(OP_SUB, a - b)
      BINARY(OP_MUL, a * b)
      BINARY(OP_DIV, b ? a / b : 0)
      BINARY(OP_MOD, b ? a % b : 0)
      BINARY(OP_AND, a & b)
      BINARY(OP_OR, a | b)
      BINARY(OP_XOR, a ^ b)
      BINARY(OP_SHL, a << (b & 63))
      BINARY(OP_SHR, a >> (b & 63))
      BINARY(OP_EQ, a == b)
      BINARY(OP_LT, a < b)
      BINARY(OP_GT, a > b)
#undef BINARY
    case OP_NEG: m->stack[(m->sp - 1) & 255] = -m->stack[(m->sp - 1) & 255]; break;
    case OP_JMP: pc = in.arg; break;
    /* The tested value is popped whether or not the jump is taken. */
    case OP_JZ: if (m->stack[--m->sp & 255] == 0) pc = in.arg; break;
    case OP_JNZ: if (m->stack[--m->sp & 255] != 0) pc = in.arg; break;
    case OP_LOAD: m->stack[m->sp++ & 255] = m->locals[in.arg & 63]; break;
    case OP_STORE: m->locals[in.arg & 63] = m->stack[--m->sp & 255]; break;
    case OP_CALL: m->frames[m->fp++ & 63] = pc; pc = in.arg; break;
    /* A return with no saved frame sets pc to -1 and so ends the program. */
    case OP_RET: pc = m->fp > 0 ? m->frames[--m->fp & 63] : -1; break;
    case OP_HALT: pc = -1; break;
    default: return -1;
    }
  }
  return m->sp > 0 ? m->stack[(m->sp - 1) & 255] : 0;
}

/* Separable 5-tap blur of a width-by-height float image, in place through a scratch row. */
void blur(float *image, float *scratch, int width, int height) {
  /* The weights add up to 1, so flat areas keep their value. scratch must hold the larger of width
     and height, as it serves rows first and columns later. */
  static const float taps[5] = {0.0625f, 0.25f, 0.375f, 0.25f, 0.0625f};
  for (int y = 0; y < height; ++y) {
    float *row = image + (size_t)y * width;
    for (int x = 0; x < width; ++x) {
      float sum = 0.0f;
      for (int t = -2; t <= 2; ++t) {
        /* Positions past an edge use the edge pixel: with width 10, x = 9 and t = 2 give 11, which
           becomes 9. */
        int xx = x + t < 0 ? 0 : (x + t >= width ? width - 1 : x + t);
        sum += taps[t + 2] * row[xx];
      }
      scratch[x] = sum;
    }
    /* Copied back after the whole row is done, because the pixels to the right still need the old
       values. */
    for (int x = 0; x < width; ++x)
      row[x] = scratch[x];
  }
  for (int x = 0; x < width; ++x) {
    for (int y = 0; y < height; ++y) {
      float sum = 0.0f;
      for (int t = -2; t <= 2; ++t) {
        int yy = y + t < 0 ? 0 : (y + t >= height ? height - 1 : y + t);
        sum += taps[t + 2] * image[(size_t)yy * width + x];
      }
      scratch[y] = sum;
    }
    for (int y = 0; y < height; ++y)
      image[(size_t)y * width + x] = scratch[y];
  }
}

/* Direct-form biquad over a block of samples. */
void biquad(float *samples, int count, const float coefficients[5], float state[4]) {
  /* state carries the last two inputs and outputs between calls, so a signal can be filtered block
     by block; start with zeros. */
  float x1 = state[0], x2 = state[1], y1 = state[2], y2 = state[3];
  for (int i = 0; i < count; ++i) {
    float x0 = samples[i];
    float y0 = coefficients[0] * x0 + coefficients[1] * x1 + coefficients[2] * x2 -
               coefficients[3] * y1 - coefficients[4] * y2;
    /* The older value must be moved first, or x1 would be lost before x2 receives it. */
    x2 = x1;
    x1 = x0;
    y2 = y1;
    y1 = y0;
    samples[i] = y0;
  }
  state[0] = x1;
  state[1] = x2;
  state[2] = y1;
  state[3] = y2;
}

/* Histogram equalisation of an 8-bit image. */
void equalise(uint8_t *pixels, size_t count) {
  uint32_t histogram[256] = {0};
  for (size_t i = 0; i < count; ++i)
    ++histogram[pixels[i]];
  uint32_t cumulative = 0, lowest = 0;
  uint8_t map[256];
  for (int v = 0; v < 256; ++v) {
    if (lowest == 0 && histogram[v] != 0)
      lowest = histogram[v];
    cumulative += histogram[v];
    /* The darkest value present maps to 0 and the brightest to 255. Pixels {10, 10, 20, 30} have
       lowest = 2, so 20 becomes (3 - 2) * 255 / 2 = 127. If all pixels are equal, count equals
       lowest and the test avoids dividing by zero. */
    uint64_t scaled = count > lowest ? (uint64_t)(cumulative - lowest) * 255 / (count - lowest) : 0;
    map[v] = (uint8_t)(scaled > 255 ? 255 : scaled);
  }
  for (size_t i = 0; i < count; ++i)
    pixels[i] = map[pixels[i]];
}

/* Insertion sort for short runs, merge for the rest. */
static void insertion_sort(int32_t *v, int n) {
  for (int i = 1; i < n; ++i) {
    int32_t x = v[i];
    int j = i - 1;
    /* The strict comparison keeps equal values in their order. */
    while (j >= 0 && v[j] > x) {
      v[j + 1] = v[j];
      --j;
    }
    v[j + 1] = x;
  }
}

/* scratch needs room for n values. Both halves can share it, as each has finished with it before
   the merge begins. */
void merge_sort(int32_t *v, int32_t *scratch, int n) {
  if (n <= 16) {
    insertion_sort(v, n);
    return;
  }
  int half = n / 2;
  merge_sort(v, scratch, half);
  merge_sort(v + half, scratch, n - half);
  int i = 0, j = half, k = 0;
  /* On a tie the left value goes first, which keeps the sort stable. */
  while (i < half && j < n)
    scratch[k++] = v[i] <= v[j] ? v[i++] : v[j++];
  while (i < half)
    scratch[k++] = v[i++];
  while (j < n)
    scratch[k++] = v[j++];
  for (int t = 0; t < n; ++t)
    v[t] = scratch[t];
}
