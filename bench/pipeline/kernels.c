/* The kernels whose generated code the benchmark times, written as the benchmark builds them
 * through the interface: same loops, same operation order, no restrict and no fast math. */
#include <stdint.h>

float dot(const float *a, const float *b, int64_t n) {
  float sum = 0.0f;
  for (int64_t i = 0; i < n; ++i)
    sum = sum + a[i] * b[i];
  return sum;
}

void saxpy(float *y, const float *x, float a, int64_t n) {
  for (int64_t i = 0; i < n; ++i)
    y[i] = a * x[i] + y[i];
}

/* c = a * b for n-by-n row-major matrices. */
void matmul(float *c, const float *a, const float *b, int64_t n) {
  for (int64_t i = 0; i < n; ++i) {
    for (int64_t j = 0; j < n; ++j) {
      float sum = 0.0f;
      for (int64_t k = 0; k < n; ++k)
        sum = sum + a[i * n + k] * b[k * n + j];
      c[i * n + j] = sum;
    }
  }
}
