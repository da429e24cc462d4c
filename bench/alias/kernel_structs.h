/* The structs the alias kernels take, as C lays them out; the interface builds the same
 * layouts (alias_kernels.h). */
#ifndef ZELTO_BENCH_ALIAS_KERNEL_STRUCTS_H
#define ZELTO_BENCH_ALIAS_KERNEL_STRUCTS_H

#include <stdint.h>

struct Job {
  float *in;
  float *out;
  int64_t count;
  float factor;
};

struct Buffer {
  float *data;
  int32_t length;
};

struct Mix {
  struct Buffer a, b, out;
  float weight;
};

#endif
