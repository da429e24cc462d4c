// Structs, unions, arrays, function pointers, globals pointing at each other, strings.

struct node { int value; struct node *next; const char *name; };
union bits { float f; unsigned u; unsigned char bytes[4]; };
struct node tail = {3, 0, "tail"};
struct node middle = {2, &tail, "middle"};
struct node head = {1, &middle, "head"};
static int (*handlers[3])(int);
// Only bigs[0] has an initialiser; bigs[1] is all zero.
struct big { char pad[17]; double d; long long q[3]; } bigs[2] = {{"abc", 1.0, {1, 2, 3}}};

static int twice(int x) { return 2 * x; }
static int negate(int x) { return -x; }

int walk(const struct node *n, int (*f)(int)) {
  int sum = 0;
  for (; n; n = n->next)
    sum += f(n->value) + n->name[0];
  return sum;
}

// On a little-endian target bytes[2] holds bits 16 to 23: 1.0f is 0x3F800000, so the result is
// 0x3F800080.
unsigned reinterpret(float f) { union bits b; b.f = f; return b.u ^ b.bytes[2]; }

int sum_all(int count, ...) {
  __builtin_va_list args;
  __builtin_va_start(args, count);
  int s = 0;
  for (int i = 0; i < count; ++i)
    s += __builtin_va_arg(args, int);
  __builtin_va_end(args);
  return s;
}

int run(void) {
  handlers[0] = twice;
  handlers[1] = negate;
  handlers[2] = twice;
  // head.value is 1, which picks negate: the values give -6 and the first letters 104 + 109 + 116,
  // so walk returns 323. With 6 from sum_all and 1 from bigs[0].d the result is 330.
  return walk(&head, handlers[head.value % 3]) + sum_all(3, 1, 2, 3) + (int)bigs[0].d;
}
