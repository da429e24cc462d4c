/* The kernels of alias_kernels.cpp in C, for clang: the same structs, loops and operation
 * order, no restrict and no fast math. Every field is read where the interface version reads
 * it. */
#include "kernel_structs.h"

void scale(struct Job *job) {
  for (int64_t i = 0; i < job->count; ++i)
    job->out[i] = job->in[i] * job->factor;
}

void blend(struct Mix *mix) {
  for (int64_t i = 0; i < (int64_t)mix->out.length; ++i)
    mix->out.data[i] = mix->a.data[i] * mix->weight + mix->b.data[i] * (1.0f - mix->weight);
}

static __attribute__((noinline)) void smooth_into(float *dst, float *src, int64_t n) {
  int64_t last = n - 1;
  for (int64_t i = 0; i < last; ++i)
    dst[i] = (src[i] + src[i + 1]) * 0.5f;
  dst[last] = src[last];
}

void smooth(float *data, int64_t n) {
  float scratch[4096] __attribute__((aligned(16)));
  smooth_into(scratch, data, n);
  smooth_into(data, scratch, n);
}
