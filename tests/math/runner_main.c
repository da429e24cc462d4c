/* Runner program for a foreign architecture (run under qemu-user): reads requests from
 * standard input (header, then n elements a, b, c of the request's size and n exponents) and
 * answers each with a status and the outputs (n elements, n elements, n integers). The
 * variants it holds are given by ZM_REMOTE_VARIANTS as a list of ZM_REMOTE_VARIANT(name). */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "runner.h"

#define ZM_REMOTE_VARIANT(v) int zm_run_##v(zm_resolver, const char *, const char *, const zm_io *);
ZM_REMOTE_VARIANTS
#undef ZM_REMOTE_VARIANT

struct request { char variant[32]; char op[16]; char acc[8]; unsigned long long n, esize; };

static void *resolve(const char *name) { return dlsym(RTLD_DEFAULT, name); }

int main(void) {
  struct request q;
  while (fread(&q, sizeof q, 1, stdin) == 1) {
    size_t n = q.n, es = q.esize;
    char *in = malloc(n * (3 * es + 4)), *out = malloc(n * (2 * es + 4));
    if (!in || !out || fread(in, 3 * es + 4, n, stdin) != n)
      return 1;
    zm_io io = {n, in, in + n * es, in + 2 * n * es, (const int32_t *)(in + 3 * n * es),
                out, out + n * es, (int32_t *)(out + 2 * n * es)};
    memset(out, 0, n * (2 * es + 4));
    int status = 2;
#define ZM_REMOTE_VARIANT(v) if (!strcmp(q.variant, #v)) status = zm_run_##v(resolve, q.op, q.acc, &io);
    ZM_REMOTE_VARIANTS
#undef ZM_REMOTE_VARIANT
    fwrite(&status, 4, 1, stdout);
    fwrite(out, 2 * es + 4, n, stdout);
    free(in);
    free(out);
  }
  return 0;
}
