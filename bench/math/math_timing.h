// Timing one math routine over an array of arguments in its main range.
#pragma once

#include "routine_table.h"

#include <chrono>
#include <random>
#include <string>

namespace zelto_bench {

// A multiple of each lane count that Sweep is built for (1, 2, 4, 8), so a sweep stops exactly at
// the arrays' end.
constexpr int kElements = 1024;

template <class T> struct TimingDataOf {
  // 32 bytes hold 8 floats or 4 doubles; out2 takes the second result of a PAIR_F routine.
  alignas(32) T a[kElements], b[kElements], out[kElements], out2[kElements];
  // Arguments where the routine does real work.
  explicit TimingDataOf(const std::string &op) {
    // The fixed seed gives the same arguments in each run, so results can be compared.
    std::mt19937 rng(1);
    double lo = -10, hi = 10, lo2 = -10, hi2 = 10;
    if (op == "log" || op == "log2" || op == "log10" || op == "sqrt" || op == "lgamma" ||
        op == "tgamma")
      lo = 0.01, hi = 30;
    if (op == "pow" || op == "fastpow")
      lo = 0.01, hi = 10, lo2 = -5, hi2 = 5;
    if (op == "asin" || op == "acos" || op == "atanh")
      lo = -0.99, hi = 0.99;
    if (op == "acosh")
      lo = 1, hi = 30;
    if (op == "log1p")
      lo = -0.9, hi = 10;
    std::uniform_real_distribution<double> u(lo, hi), u2(lo2, hi2);
    for (int i = 0; i < kElements; i++)
      a[i] = static_cast<T>(u(rng)), b[i] = static_cast<T>(u2(rng));
  }
};
using TimingData = TimingDataOf<float>;

// The pointer carries no type: Sweep casts it by shape and lanes, so both must match the routine's
// real signature.
struct RoutineCall {
  void *function;
  Shape shape;
  int lanes;
};

template <class T, int L> struct Lanes {
  typedef T V __attribute__((vector_size(sizeof(T) * L)));
  struct P {
    V x, y;
  };
};
// One lane uses plain T, since a scalar routine takes and returns a scalar and not a one-element
// vector, whose calling convention can differ.
template <class T> struct Lanes<T, 1> {
  typedef T V;
  struct P {
    T x, y;
  };
};

template <class T, int L> void Sweep(const RoutineCall &call, TimingDataOf<T> &d) {
  typedef typename Lanes<T, L>::V V;
  typedef typename Lanes<T, L>::P P;
  for (int i = 0; i < kElements; i += L) {
    V x, y;
    __builtin_memcpy(&x, d.a + i, sizeof x);
    __builtin_memcpy(&y, d.b + i, sizeof y);
    void *fn = call.function;
    switch (call.shape) {
    case F_F: {
      V r = ((V(*)(V))fn)(x);
      __builtin_memcpy(d.out + i, &r, sizeof r);
      break;
    }
    case F_FF: {
      V r = ((V(*)(V, V))fn)(x, y);
      __builtin_memcpy(d.out + i, &r, sizeof r);
      break;
    }
    case F_FFF: {
      V r = ((V(*)(V, V, V))fn)(x, y, y);
      __builtin_memcpy(d.out + i, &r, sizeof r);
      break;
    }
    case PAIR_F: {
      P r = ((P(*)(V))fn)(x);
      __builtin_memcpy(d.out + i, &r.x, sizeof r.x);
      __builtin_memcpy(d.out2 + i, &r.y, sizeof r.y);
      break;
    }
    default: break;
    }
  }
  // Tells the compiler that the results may be read, so it cannot drop the stores as dead.
  asm volatile("" : : "r"(d.out) : "memory");
}

// Turns the run-time lane count into the template argument that fixes the vector type; a count
// other than 2, 4 or 8 runs as scalar.
template <class T> void SweepOnce(const RoutineCall &call, TimingDataOf<T> &d) {
  if (call.lanes == 2)
    Sweep<T, 2>(call, d);
  else if (call.lanes == 4)
    Sweep<T, 4>(call, d);
  else if (call.lanes == 8)
    Sweep<T, 8>(call, d);
  else
    Sweep<T, 1>(call, d);
}

// Nanoseconds per element over sweeps that take about 20 ms together.
template <class T> double NanosecondsPerElement(const RoutineCall &call, TimingDataOf<T> &d) {
  using Clock = std::chrono::steady_clock;
  SweepOnce(call, d); // warm
  long sweeps = 0;
  const Clock::time_point start = Clock::now();
  double elapsed = 0;
  do {
    for (int i = 0; i < 16; ++i)
      SweepOnce(call, d);
    sweeps += 16;
    elapsed = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  } while (elapsed < 2e7);
  // A sweep covers kElements whatever the lane count, so routines of different widths compare
  // directly.
  return elapsed / (static_cast<double>(sweeps) * kElements);
}

} // namespace zelto_bench
