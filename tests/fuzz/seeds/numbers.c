// Floating-point and integer arithmetic, constant tables, vectors and a switch.
typedef float float4 __attribute__((ext_vector_type(4)));
static const double kTable[6] = {0.5, 1.25, -3.0, 1e300, 2.5e-310, 7.0};
static const float kSingles[4] = {1.0f, -0.0f, 3.5f, 1e-40f};
static const unsigned short kHalves[5] = {1, 2, 3, 65535, 0};
int counter;

double poly(double x) {
  double sum = 0;
  // Horner's scheme takes the highest power first: kTable[0] ends up multiplied by x^5, and
  // poly(0) is kTable[5], 7.0.
  for (int i = 0; i < 6; ++i)
    sum = sum * x + kTable[i];
  return sum;
}

float4 scale(float4 v, float s) { return v * s + (float4){kSingles[0], kSingles[1], kSingles[2], kSingles[3]}; }

long pick(int k, long a, long b) {
  switch (k) {
  case 0: return a + b;
  case 1: return a - b;
  case 7: return a * b;
  // A zero divisor picks kHalves[9 % 5], which is 0.
  case 9: return b ? a / b : kHalves[k % 5];
  default: return ++counter;
  }
}

// The | 1 keeps __builtin_clzll away from zero, where it is undefined; bits(0) is 0 + 63.
unsigned bits(unsigned long long x) { return __builtin_popcountll(x) + __builtin_clzll(x | 1); }
