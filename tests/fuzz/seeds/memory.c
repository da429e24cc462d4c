// Memory operations, atomics, alloca of runtime size, loops and select.

int shared;
char buffer[256];

void fill(char *p, int n, char c) {
  __builtin_memset(p, c, n);
  // The copy length is capped at the size of buffer: n = 300 copies 256 bytes.
  __builtin_memcpy(buffer, p, n < 256 ? n : 256);
}

int count_up(int n) {
  for (int i = 0; i < n; ++i)
    __atomic_fetch_add(&shared, i, __ATOMIC_SEQ_CST);
  return __atomic_load_n(&shared, __ATOMIC_ACQUIRE);
}

int scratch(int n) {
  char *p = __builtin_alloca(n + 1);
  fill(p, n, 'x');
  p[n] = 0;
  return (int)__builtin_strlen(p) > 10 ? p[0] : p[n / 2];
}

long compare_swap(long *where, long expected, long desired) {
  // A failed exchange overwrites the local copy of expected with the value found, so the old
  // *where is returned either way.
  __atomic_compare_exchange_n(where, &expected, desired, 0, __ATOMIC_SEQ_CST, __ATOMIC_RELAXED);
  return expected;
}
