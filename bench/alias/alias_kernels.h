// Kernels over a front end's structs, built through the C interface with the struct alias
// values, debug types and type map a front end gives them.
#pragma once

#include "zelto.h"

namespace zelto_bench {

// Functions named prefix followed by:
//   _scale(Job *job):   job->out[i] = job->in[i] * job->factor for i below job->count
//   _blend(Mix *mix):   mix->out.data[i] = mix->a.data[i] * mix->weight
//                                         + mix->b.data[i] * (1 - mix->weight)
//                       for i below mix->out.length
//   _smooth(float *data, i64 n): through a stack array, twice: the helper
//                       smooth_into(dst, src, n): dst[i] = (src[i] + src[i + 1]) * 0.5
//                       for i below n - 1, then dst[n - 1] = src[n - 1] (n at most 4096)
// with Job { float *in (1), float *out (1), long count, float factor }, flagged;
// Buffer { float *data (1), int length }, flagged; Mix { Buffer a (1), Buffer b (1),
// Buffer out (1), float weight }, flagged. Every field is read where the source reads it, as a
// front end emits it: the counts and factors on every iteration.
// The module is bound to the machine before anything is built into it, as a front end does:
// the struct layouts of the debug types follow the target's.
ZeltoModule BuildAliasKernelModule(ZeltoContext context, ZeltoTargetMachine machine,
                                   const char *prefix);

} // namespace zelto_bench
