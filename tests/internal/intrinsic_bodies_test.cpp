// Bodies of the coded operations given at finalisation, for every CPU code's variant of them:
// the IR they are made of, and what they compute when run on this host (the Arm and
// WebAssembly variants are plain IR too) against a reference on random and edge inputs.
#include "provider_jit.h"

#include "intrinsics/intrinsic_bodies.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/IntrinsicInst.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <functional>

using namespace zelto;
using namespace zelto_test;

namespace {

// Checks the bodies given to intrinsic functions, by running them and by inspecting their IR.
// Cases() pairs an operation code and operand shapes with a C++ reference. The main test adds one
// kernel per case to a module, finalises the module for a CPU and mode, and only then runs it.
// FillInput() writes the same values to the kernel's bytes and to the reference's lanes, and
// ReadResult() and SameLane() compare the two results. The later tests look at stores made by
// compress, its shared tables, and the linkage, attributes and selects of single bodies.
enum class Elem { F32, F64, I32, I8, I1 };

struct Operand {
  Elem elem;
  unsigned lanes; // 0: a scalar
};

// A scalar counts as one lane, so the fill, read and compare loops need no scalar branch. The zero
// itself is kept in the operand because TypeOf() uses it to choose a plain type over a vector
// type.
unsigned Count(const Operand &o) { return o.lanes ? o.lanes : 1; }
// IntLanes() turns this size into a bit width for wrapping. It does not describe how i1 lanes lie
// in memory: those are packed eight to a byte.
unsigned ElementSize(Elem e) {
  switch (e) {
  case Elem::F64: return 8;
  case Elem::I8: case Elem::I1: return 1;
  default: return 4;
  }
}

llvm::Type *TypeOf(llvm::LLVMContext &c, const Operand &o) {
  llvm::Type *element = nullptr;
  switch (o.elem) {
  case Elem::F32: element = llvm::Type::getFloatTy(c); break;
  case Elem::F64: element = llvm::Type::getDoubleTy(c); break;
  case Elem::I32: element = llvm::Type::getInt32Ty(c); break;
  case Elem::I8: element = llvm::Type::getInt8Ty(c); break;
  case Elem::I1: element = llvm::Type::getInt1Ty(c); break;
  }
  return o.lanes ? static_cast<llvm::Type *>(llvm::FixedVectorType::get(element, o.lanes))
                 : element;
}

// The lanes of one operand or result, as doubles (floating point) or int64 (integers).
struct Lanes {
  // Just one of the two vectors is filled, by element kind, and the failure message tests whether
  // f is empty to pick the one to print. An F32 lane is held as a double, which represents each
  // float exactly.
  std::vector<double> f;
  std::vector<int64_t> i;
};

// Passed to the references because some expected values depend on the variant: fma is fused only
// for certain CPU codes or in mode 2.
struct Context {
  int cpu;
  int mode;
};

// How a lane result is compared: bit for bit (NaNs equal), or with +0 and -0 equal (where
// the operation may return either zero).
enum class Check { Exact, ZerosEqual };

// The label doubles as the kernel's name in the module, so it must be unique among the cases. The
// reference appends its results to an empty Lanes and must append as many as the result operand
// has lanes.
struct BodyCase {
  std::string label;
  uint32_t code;
  std::vector<Operand> operands;
  Operand result;
  std::function<void(const std::vector<Lanes> &, Lanes &, const Context &)> reference;
  Check check = Check::Exact;
};

bool IsArm(int cpu) { return cpu >= 8 && cpu <= 12; }
// Codes 0 and 7 lie outside both this range and the Arm range, so their variants run without a
// host check.
bool IsX86(int cpu) { return cpu >= 1 && cpu <= 6; }

// Rounding after each step reproduces float arithmetic on values held as doubles. For example,
// 16777216 + 1 is 16777217 as a double and goes back to 16777216 as a float.
double Round(Elem e, double v) { return e == Elem::F32 ? static_cast<double>(static_cast<float>(v)) : v; }

// Per-lane reference of a floating-point operation computed in the operand's precision.
template <typename F32, typename F64>
BodyCase FloatLanes(const std::string &label, uint32_t code, Elem e, unsigned lanes,
                    unsigned operands, F32 f32, F64 f64, Check check = Check::Exact) {
  BodyCase c{label, code, {}, {e, lanes}, nullptr, check};
  for (unsigned i = 0; i < operands; ++i)
    c.operands.push_back({e, lanes});
  // Captures by value because the reference outlives this call. Operands the case does not have
  // are passed as 0. For F32 the lanes are narrowed before the call, so the operation itself runs
  // in float precision, not in double with a final rounding.
  c.reference = [=](const std::vector<Lanes> &in, Lanes &out, const Context &ctx) {
    for (unsigned l = 0; l < in[0].f.size(); ++l) {
      double a = in[0].f[l], b = operands > 1 ? in[1].f[l] : 0, d = operands > 2 ? in[2].f[l] : 0;
      out.f.push_back(e == Elem::F32 ? static_cast<double>(f32(static_cast<float>(a),
                                                                 static_cast<float>(b),
                                                                 static_cast<float>(d), ctx))
                                     : f64(a, b, d, ctx));
    }
  };
  return c;
}

// The operation works on sign-extended 64-bit values, and its result is then wrapped to the
// element width. For example, abs of INT32_MIN gives 2147483648, which the shifts by 32 turn back
// into INT32_MIN. The left shift is done unsigned so that it cannot overflow a signed value.
template <typename F>
BodyCase IntLanes(const std::string &label, uint32_t code, Elem e, unsigned lanes,
                  unsigned operands, F f) {
  BodyCase c{label, code, {}, {e, lanes}, nullptr};
  for (unsigned i = 0; i < operands; ++i)
    c.operands.push_back({e, lanes});
  const unsigned bits = ElementSize(e) * 8;
  c.reference = [=](const std::vector<Lanes> &in, Lanes &out, const Context &) {
    for (unsigned l = 0; l < in[0].i.size(); ++l) {
      int64_t r = f(in[0].i[l], operands > 1 ? in[1].i[l] : 0, bits);
      // wrap to the element width, sign-extended
      r = static_cast<int64_t>(static_cast<uint64_t>(r) << (64 - bits)) >> (64 - bits);
      out.i.push_back(r);
    }
  };
  return c;
}

// A NaN loses to a number: MaxNum(NaN, 2) is 2. With two NaNs the result is b, still a NaN. Equal
// operands also return b, so the sign of a zero result depends on operand order, and the cases
// built on this compare with ZerosEqual.
double MaxNum(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : (a > b ? a : b); }
double MinNum(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : (a < b ? a : b); }

std::vector<BodyCase> Cases() {
  std::vector<BodyCase> cases;
  using C = Context;
  // Unlike MaxNum(), a NaN on either side comes through: a NaN in a is caught by a != a, and a NaN
  // in b makes the comparison false, which selects b. Equal operands also select b, so max(+0, -0)
  // must be -0; the Exact check of these cases enforces that.
  auto nanMax = [](auto a, auto b, decltype(a), const C &) { return a > b ? a : (a != a ? a : b); };
  auto nanMin = [](auto a, auto b, decltype(a), const C &) { return a < b ? a : (a != a ? a : b); };
  for (unsigned lanes : {0u, 3u, 4u, 8u}) {
    const std::string s = lanes ? "v" + std::to_string(lanes) : "s";
    // Each case needs a float and a double function because FloatLanes() is compiled with both
    // branches, though an F32 case only calls g. The pointers are captured by value since they are
    // parameters of this lambda.
    auto f1 = [&](const char *n, uint32_t code, float (*g)(float), double (*h)(double)) {
      cases.push_back(FloatLanes(
          std::string(n) + "." + s, code, Elem::F32, lanes, 1,
          [g](float a, float, float, const C &) { return g(a); },
          [h](double a, double, double, const C &) { return h(a); }));
    };
    f1("cos", kIntrinsicCos, cosf, cos);
    f1("sin", kIntrinsicSin, sinf, sin);
    f1("exp", kIntrinsicExp, expf, exp);
    f1("exp2", kIntrinsicExp2, exp2f, exp2);
    f1("log", kIntrinsicLog, logf, log);
    f1("log2", kIntrinsicLog2, log2f, log2);
    f1("log10", kIntrinsicLog10, log10f, log10);
    f1("sqrt", kIntrinsicSqrt, sqrtf, sqrt);
    f1("floor", kIntrinsicFloor, floorf, floor);
    f1("ceil", kIntrinsicCeil, ceilf, ceil);
    f1("trunc", kIntrinsicTrunc, truncf, trunc);
    f1("round", kIntrinsicRound, roundf, round);
    f1("rint", kIntrinsicRint, rintf, rint);
    f1("fabs", kIntrinsicAbs, fabsf, fabs);
    cases.push_back(FloatLanes("pow." + s, kIntrinsicPow, Elem::F32, lanes, 2,
                               [](float a, float b, float, const C &) { return powf(a, b); },
                               [](double a, double b, double, const C &) { return pow(a, b); }));
    cases.push_back(FloatLanes("copysign." + s, kIntrinsicCopysign, Elem::F32, lanes, 2,
                               [](float a, float b, float, const C &) { return copysignf(a, b); },
                               [](double a, double b, double, const C &) { return copysign(a, b); }));
    // Zeros of either sign and NaN are singled out and give +0; copysign alone would turn them
    // into 1 or -1.
    cases.push_back(FloatLanes(
        "sign." + s, kIntrinsicSign, Elem::F32, lanes, 1,
        [](float a, float, float, const C &) { return a == 0 || a != a ? 0.0f : copysignf(1, a); },
        [](double a, double, double, const C &) { return a == 0 || a != a ? 0.0 : copysign(1, a); }));
    cases.push_back(FloatLanes("max." + s, kIntrinsicMax, Elem::F32, lanes, 2, nanMax, nanMax));
    cases.push_back(FloatLanes("min." + s, kIntrinsicMin, Elem::F32, lanes, 2, nanMin, nanMin));
    // Floats have no unsigned order, so the expected result is the same as for max.
    cases.push_back(FloatLanes("maxUnsigned." + s, kIntrinsicMaxUnsigned, Elem::F32, lanes, 2,
                               nanMax, nanMax));
    cases.push_back(FloatLanes(
        "maxnum." + s, kIntrinsicMaxnum, Elem::F32, lanes, 2,
        [](float a, float b, float, const C &) { return static_cast<float>(MaxNum(a, b)); },
        [](double a, double b, double, const C &) { return MaxNum(a, b); }, Check::ZerosEqual));
    cases.push_back(FloatLanes(
        "minnum." + s, kIntrinsicMinnum, Elem::F32, lanes, 2,
        [](float a, float b, float, const C &) { return static_cast<float>(MinNum(a, b)); },
        [](double a, double b, double, const C &) { return MinNum(a, b); }, Check::ZerosEqual));
    // Fused where the CPU always has the instruction and in deterministic mode.
    auto fused = [](const C &c) { return c.cpu == 6 || c.cpu == 9 || c.cpu == 11 || c.cpu == 12 || c.mode == 2; };
    cases.push_back(FloatLanes(
        "fma." + s, kIntrinsicFma, Elem::F32, lanes, 3,
        [fused](float a, float b, float d, const C &c) {
          // Going through a volatile rounds the product before the addition and keeps the host
          // compiler from contracting the two into a fused operation. Without it the unfused
          // expectation could silently become the fused one.
          volatile float p = a * b;
          return fused(c) ? fmaf(a, b, d) : p + d;
        },
        [fused](double a, double b, double d, const C &c) {
          volatile double p = a * b;
          return fused(c) ? fma(a, b, d) : p + d;
        }));
    // The reference ignores the context: mad is expected to round twice on every variant, even
    // where fma is fused.
    cases.push_back(FloatLanes(
        "mad." + s, kIntrinsicMad, Elem::F32, lanes, 3,
        [](float a, float b, float d, const C &) { volatile float p = a * b; return p + d; },
        [](double a, double b, double d, const C &) { volatile double p = a * b; return p + d; }));

    // Integers.
    cases.push_back(IntLanes("popcount." + s, kIntrinsicPopcount, Elem::I32, lanes, 1,
                             [](int64_t a, int64_t, unsigned) -> int64_t { return __builtin_popcount(static_cast<uint32_t>(a)); }));
    // Zero is handled apart because __builtin_clz and __builtin_ctz are undefined for it; the
    // expected count is the full width, 32.
    cases.push_back(IntLanes("lzcnt." + s, kIntrinsicLzcnt, Elem::I32, lanes, 1,
                             [](int64_t a, int64_t, unsigned) -> int64_t { return a == 0 ? 32 : __builtin_clz(static_cast<uint32_t>(a)); }));
    cases.push_back(IntLanes("tzcnt." + s, kIntrinsicTzcnt, Elem::I32, lanes, 1,
                             [](int64_t a, int64_t, unsigned) -> int64_t { return static_cast<uint32_t>(a) == 0 ? 32 : __builtin_ctz(static_cast<uint32_t>(a)); }));
    cases.push_back(IntLanes("abs.i." + s, kIntrinsicAbs, Elem::I32, lanes, 1,
                             [](int64_t a, int64_t, unsigned) -> int64_t { return a >= 0 ? a : -a; }));
    cases.push_back(IntLanes("sign.i." + s, kIntrinsicSign, Elem::I32, lanes, 1,
                             [](int64_t a, int64_t, unsigned) -> int64_t { return a == 0 ? 0 : a < 0 ? -1 : 1; }));
    cases.push_back(IntLanes("max.i." + s, kIntrinsicMax, Elem::I32, lanes, 2,
                             [](int64_t a, int64_t b, unsigned) { return a > b ? a : b; }));
    cases.push_back(IntLanes("min.i." + s, kIntrinsicMin, Elem::I32, lanes, 2,
                             [](int64_t a, int64_t b, unsigned) { return a < b ? a : b; }));
    // The comparison is unsigned but the signed lane is returned, since lanes are kept
    // sign-extended. Between -1 and 1 the maximum is -1, which compares as 0xFFFFFFFF.
    cases.push_back(IntLanes("maxUnsigned.i." + s, kIntrinsicMaxUnsigned, Elem::I32, lanes, 2,
                             [](int64_t a, int64_t b, unsigned) -> int64_t { return static_cast<uint32_t>(a) > static_cast<uint32_t>(b) ? a : b; }));
    cases.push_back(IntLanes("minUnsigned.i." + s, kIntrinsicMinUnsigned, Elem::I32, lanes, 2,
                             [](int64_t a, int64_t b, unsigned) -> int64_t { return static_cast<uint32_t>(a) < static_cast<uint32_t>(b) ? a : b; }));
    // IntLanes() passes at most two operands to the operation, so this entry only sets up the
    // label, code and shape. The two loops below add the third operand and replace the reference.
    cases.push_back(IntLanes("mad.i." + s, kIntrinsicMad, Elem::I32, lanes, 2,
                             [](int64_t a, int64_t b, unsigned) { return a * b + a; }));
  }
  // mad.i with the first operand repeated as the addend: fix its operand list.
  for (BodyCase &c : cases)
    if (c.label.rfind("mad.i.", 0) == 0)
      c.operands.push_back(c.operands[0]);
  // The replacement reads the third operand as the addend and works in uint32_t, where overflow
  // wraps. For INT32_MAX * 2 + 1 the unsigned result is 0xFFFFFFFF, stored as -1.
  for (BodyCase &c : cases)
    if (c.label.rfind("mad.i.", 0) == 0)
      c.reference = [](const std::vector<Lanes> &in, Lanes &out, const Context &) {
        for (size_t l = 0; l < in[0].i.size(); ++l)
          out.i.push_back(static_cast<int32_t>(static_cast<uint32_t>(in[0].i[l]) * static_cast<uint32_t>(in[1].i[l]) +
                                               static_cast<uint32_t>(in[2].i[l])));
      };
  // 16 lanes of i8 take the integer forms too.
  cases.push_back(IntLanes("max.i8.v16", kIntrinsicMax, Elem::I8, 16, 2,
                           [](int64_t a, int64_t b, unsigned) { return a > b ? a : b; }));
  // The cast to uint8_t matters because the lane is sign-extended: -1 must count 8 set bits, not
  // 32.
  cases.push_back(IntLanes("popcount.i8.v16", kIntrinsicPopcount, Elem::I8, 16, 1,
                           [](int64_t a, int64_t, unsigned) -> int64_t { return __builtin_popcount(static_cast<uint8_t>(a)); }));

  // Doubles.
  for (unsigned lanes : {0u, 2u, 4u}) {
    const std::string s = lanes ? "v" + std::to_string(lanes) : "s";
    // An F64 case never calls the float function; it is there because FloatLanes() compiles both
    // branches.
    cases.push_back(FloatLanes("sqrt.d." + s, kIntrinsicSqrt, Elem::F64, lanes, 1,
                               [](float a, float, float, const C &) { return sqrtf(a); },
                               [](double a, double, double, const C &) { return sqrt(a); }));
    cases.push_back(FloatLanes("max.d." + s, kIntrinsicMax, Elem::F64, lanes, 2, nanMax, nanMax));
    cases.push_back(FloatLanes("sign.d." + s, kIntrinsicSign, Elem::F64, lanes, 1,
                               [](float, float, float, const C &) { return 0.0f; },
                               [](double a, double, double, const C &) { return a == 0 || a != a ? 0.0 : copysign(1, a); }));
  }

  // Reductions: every lane takes part, whatever the lane count.
  for (unsigned lanes : {2u, 3u, 4u, 5u, 8u, 16u}) {
    const std::string s = "v" + std::to_string(lanes);
    // The first element spells out std::tuple so that the braced ones after it can take its type.
    // Each row feeds both an integer and a float reduction.
    for (auto [name, code, max, isUnsigned] :
         {std::tuple{"cmax", kIntrinsicCmax, true, false}, {"cmin", kIntrinsicCmin, false, false},
          {"cmaxUnsigned", kIntrinsicCmaxUnsigned, true, true},
          {"cminUnsigned", kIntrinsicCminUnsigned, false, true}}) {
      BodyCase ci{std::string(name) + ".i." + s, code, {{Elem::I32, lanes}}, {Elem::I32, 0}, nullptr};
      // The bindings are copied into named captures, since structured bindings cannot be captured
      // directly before C++20.
      ci.reference = [max = max, isUnsigned = isUnsigned](const std::vector<Lanes> &in, Lanes &out, const Context &) {
        int64_t r = in[0].i[0];
        for (int64_t v : in[0].i) {
          // Strict comparisons keep the earlier lane on a tie, which makes no difference for equal
          // integers. The unsigned forms compare the same bits as uint32_t, so for lanes {1, -1}
          // the unsigned maximum is -1.
          bool take = isUnsigned ? (max ? static_cast<uint32_t>(v) > static_cast<uint32_t>(r) : static_cast<uint32_t>(v) < static_cast<uint32_t>(r))
                                 : (max ? v > r : v < r);
          if (take) r = v;
        }
        out.i.push_back(r);
      };
      cases.push_back(ci);
      // The unsigned flag is not used for floats, so cmaxUnsigned expects the same as cmax here.
      // Zeros are compared as equal because which zero survives depends on the order of reduction.
      BodyCase cf{std::string(name) + ".f." + s, code, {{Elem::F32, lanes}}, {Elem::F32, 0}, nullptr, Check::ZerosEqual};
      cf.reference = [max = max](const std::vector<Lanes> &in, Lanes &out, const Context &) {
        // Starting from lane 0 is sound even if it is NaN, because MaxNum() and MinNum() drop a
        // NaN as soon as a number arrives: {NaN, 2, 1} has the maximum 2. The result is NaN only
        // if every lane is.
        double r = in[0].f[0];
        for (double v : in[0].f) r = max ? MaxNum(r, v) : MinNum(r, v);
        out.f.push_back(r);
      };
      cases.push_back(cf);
    }
    for (Elem e : {Elem::F32, Elem::I32, Elem::F64}) {
      const char *t = e == Elem::F32 ? ".f." : e == Elem::F64 ? ".d." : ".i.";
      BodyCase sum{std::string("csum") + t + s, kIntrinsicCsum, {{e, lanes}}, {e, 0}, nullptr};
      sum.reference = [e](const std::vector<Lanes> &in, Lanes &out, const Context &) {
        if (e == Elem::I32) {
          // Summing in uint32_t makes overflow wrap instead of being undefined in signed
          // arithmetic.
          uint32_t r = 0;
          for (int64_t v : in[0].i) r += static_cast<uint32_t>(v);
          out.i.push_back(static_cast<int32_t>(r));
          return;
        }
        const std::vector<double> &v = in[0].f;
        // The order of additions is part of the expected result. Four float lanes are added in
        // pairs and other shapes from left to right. For {1e20, 1, -1e20, 1} the pairs cancel to
        // 0, while left to right would give 1.
        if (e == Elem::F32 && v.size() == 4) {
          float p = static_cast<float>(v[0]) + static_cast<float>(v[1]);
          float q = static_cast<float>(v[2]) + static_cast<float>(v[3]);
          out.f.push_back(p + q);
          return;
        }
        double r = v[0];
        // F32 sums are rounded to float after each addition, as a chain of float additions would
        // do; F64 sums pass through unchanged.
        for (size_t l = 1; l < v.size(); ++l) r = Round(e, r + v[l]);
        out.f.push_back(r);
      };
      cases.push_back(sum);
    }
    BodyCase dot{"dot.f." + s, kIntrinsicDot, {{Elem::F32, lanes}, {Elem::F32, lanes}}, {Elem::F32, 0}, nullptr};
    dot.reference = [](const std::vector<Lanes> &in, Lanes &out, const Context &) {
      std::vector<float> p;
      for (size_t l = 0; l < in[0].f.size(); ++l) p.push_back(static_cast<float>(in[0].f[l]) * static_cast<float>(in[1].f[l]));
      // The rounded products are added in the same grouping as csum: pairs for four lanes,
      // otherwise left to right. No product is fused into an addition.
      if (p.size() == 4) { out.f.push_back((p[0] + p[1]) + (p[2] + p[3])); return; }
      float r = p[0];
      for (size_t l = 1; l < p.size(); ++l) r += p[l];
      out.f.push_back(r);
    };
    cases.push_back(dot);
    for (auto [name, code] : {std::pair{"any", kIntrinsicAny}, {"all", kIntrinsicAll}})
      for (Elem e : {Elem::I32, Elem::F32, Elem::I1}) {
        BodyCase c{std::string(name) + (e == Elem::F32 ? ".f." : e == Elem::I1 ? ".b." : ".i.") + s, code, {{e, lanes}}, {Elem::I32, 0}, nullptr};
        c.reference = [all = code == kIntrinsicAll, e](const std::vector<Lanes> &in, Lanes &out, const Context &) {
          // Starts from the neutral value, true for all and false for any, so that the first lane
          // alone decides the running result.
          bool r = all;
          const size_t n = e == Elem::F32 ? in[0].f.size() : in[0].i.size();
          for (size_t l = 0; l < n; ++l) {
            // A float NaN counts as non-zero here, since NaN == 0 is false and is negated, while
            // -0 counts as zero. The float bitmask further down treats NaN the other way.
            bool nonZero = e == Elem::F32 ? !(in[0].f[l] == 0) : in[0].i[l] != 0;
            r = all ? (r && nonZero) : (r || nonZero);
          }
          out.i.push_back(r);
        };
        cases.push_back(c);
      }
  }
  for (auto [name, code] : {std::pair{"any", kIntrinsicAny}, {"all", kIntrinsicAll}}) {
    BodyCase c{std::string(name) + ".i.s", code, {{Elem::I32, 0}}, {Elem::I32, 0}, nullptr};
    // With a single value, any and all mean the same, so they share one reference; the result is 0
    // or 1, not the input.
    c.reference = [](const std::vector<Lanes> &in, Lanes &out, const Context &) { out.i.push_back(in[0].i[0] != 0); };
    cases.push_back(c);
  }
  // bitmask: bit k is whether lane k is non-zero, on every CPU.
  for (Elem e : {Elem::I32, Elem::I1, Elem::F32}) {
    BodyCase c{std::string("bitmask.") + (e == Elem::I1 ? "b" : e == Elem::F32 ? "f" : "i"), kIntrinsicBitmask, {{e, 4}}, {Elem::I32, 0}, nullptr};
    c.reference = [e](const std::vector<Lanes> &in, Lanes &out, const Context &) {
      // Lanes {5, 0, -1, 0} give 1 | 4 = 5. For floats a lane must also equal itself, so a NaN
      // leaves its bit clear, unlike in any and all.
      int64_t r = 0;
      for (unsigned l = 0; l < 4; ++l)
        if (e == Elem::F32 ? in[0].f[l] != 0 && in[0].f[l] == in[0].f[l] : in[0].i[l] != 0) r |= 1 << l;
      out.i.push_back(r);
    };
    cases.push_back(c);
  }
  return cases;
}

// Inputs: edge values first, then random ones.
const float kFloatEdges[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, -2.5f, 2.5f, 1e-40f, -1e-40f,
                             INFINITY, -INFINITY, NAN, FLT_MAX, -FLT_MAX, 3.75f, -123.456f,
                             1e20f, 7.0f, -0.75f, FLT_MIN};
// The entries are narrowed for smaller elements and turn into other edges there: as i8, 0x80 is
// -128, 255 is -1 and -129 is 127. For i1 only the lowest bit counts.
const int64_t kIntEdges[] = {0, 1, -1, INT32_MIN, INT32_MAX, 0x80, 0x0F0F0F0F, 2, -2, 0x10000,
                             255, -129, 1 << 30};

// Writes each lane twice, as raw bytes for the kernel and as a value for the reference, and the
// two must agree after narrowing. The byte buffer must arrive zeroed because i1 lanes are only
// ORed in, and lanes must arrive empty because values are appended.
void FillInput(const Operand &o, Random &random, int round, unsigned char *bytes, Lanes &lanes) {
  const unsigned n = Count(o);
  for (unsigned l = 0; l < n; ++l) {
    // Steps through the edge tables so that neighbouring lanes and successive rounds get different
    // values. Round 1, lane 2 gives 7 + 6 = 13: that is -FLT_MAX among the 20 floats and wraps
    // round to entry 0 of the 13 integers. The index is used only in rounds below 12.
    const int pick = round * 7 + l * 3;
    switch (o.elem) {
    case Elem::F32: case Elem::F64: {
      double v;
      if (round < 12)
        v = kFloatEdges[pick % (sizeof kFloatEdges / sizeof *kFloatEdges)];
      else if (round % 3 == 0)
        v = FloatFromBits(random.Bits32());
      else
        v = random.Float(-100.0f, 100.0f);
      if (o.elem == Elem::F32) {
        // The lane is recorded from the narrowed float, not from v, so that the reference sees
        // exactly what the kernel loads.
        float f = static_cast<float>(v);
        std::memcpy(bytes + 4 * l, &f, 4);
        lanes.f.push_back(f);
      } else {
        std::memcpy(bytes + 8 * l, &v, 8);
        lanes.f.push_back(v);
      }
      break;
    }
    case Elem::I32: case Elem::I8: case Elem::I1: {
      // After the edge rounds, the random word is shifted right by 0 to 31 bits. This spreads the
      // magnitudes, so small values and long runs of leading zeros turn up as well.
      int64_t v = round < 12 ? kIntEdges[pick % (sizeof kIntEdges / sizeof *kIntEdges)]
                             : static_cast<int32_t>(random.Bits32() >> (random.Next() % 32));
      if (o.elem == Elem::I32) {
        int32_t w = static_cast<int32_t>(v);
        std::memcpy(bytes + 4 * l, &w, 4);
        lanes.i.push_back(w);
      } else if (o.elem == Elem::I8) {
        int8_t w = static_cast<int8_t>(v);
        bytes[l] = static_cast<unsigned char>(w);
        lanes.i.push_back(w);
      } else {
        // A vector of i1 is stored as packed bits.
        bool w = (v & 1) != 0;
        // Lane 9, for example, is bit 1 of byte 1. A false lane writes nothing and relies on the
        // zeroed buffer.
        if (w) bytes[l / 8] |= static_cast<unsigned char>(1 << (l % 8));
        lanes.i.push_back(w);
      }
      break;
    }
    }
  }
}

// A NaN matches any other NaN, whatever its payload, but never a number. Otherwise the bits must
// be the same, which tells +0 from -0 unless the case allows either zero. Widened floats can be
// compared as doubles because widening is exact.
bool SameLane(const Operand &result, const Lanes &got, const Lanes &want, unsigned l, Check check) {
  if (result.elem == Elem::F32 || result.elem == Elem::F64) {
    double a = got.f[l], b = want.f[l];
    if (a != a || b != b)
      return (a != a) && (b != b);
    if (check == Check::ZerosEqual && a == 0 && b == 0)
      return true;
    return std::memcmp(&a, &b, 8) == 0;
  }
  return got.i[l] == want.i[l];
}

// Reads the same layout that FillInput() writes. Integer lanes are sign-extended on the way, to
// match the wrapped values that the references produce.
Lanes ReadResult(const Operand &o, const unsigned char *bytes) {
  Lanes lanes;
  for (unsigned l = 0; l < Count(o); ++l) {
    switch (o.elem) {
    case Elem::F32: { float f; std::memcpy(&f, bytes + 4 * l, 4); lanes.f.push_back(f); break; }
    case Elem::F64: { double d; std::memcpy(&d, bytes + 8 * l, 8); lanes.f.push_back(d); break; }
    case Elem::I32: { int32_t v; std::memcpy(&v, bytes + 4 * l, 4); lanes.i.push_back(v); break; }
    case Elem::I8: lanes.i.push_back(static_cast<int8_t>(bytes[l])); break;
    case Elem::I1: lanes.i.push_back((bytes[l / 8] >> (l % 8)) & 1); break;
    }
  }
  return lanes;
}

struct Variant {
  int cpu;
  int mode;
};

} // namespace

// Every operation and shape, built for each CPU code's variant of the bodies (x86 variants
// only where this host runs them), in the default and the deterministic mode.
TEST(IntrinsicBodies, EveryOperationComputesItsReferenceOnEveryCpuVariant) {
  const std::vector<BodyCase> cases = Cases();
  // Modes are mixed in where they change the expectation: CPU code 3 runs in mode 0, where fma is
  // two rounded steps, and in mode 2, where it is fused. CPU code 6 is fused in both.
  for (Variant v : {Variant{0, 0}, {1, 0}, {3, 0}, {4, 0}, {5, 2}, {6, 0}, {6, 2}, {7, 0},
                    {8, 0}, {9, 2}, {10, 0}, {11, 0}, {12, 0}, {3, 2}}) {
    // An x86 variant may contain instructions that this host cannot execute, so it is skipped
    // instead of being run.
    if (IsX86(v.cpu) && !HostRunsX86Cpu(v.cpu))
      continue;
    SCOPED_TRACE("cpu " + std::to_string(v.cpu) + " mode " + std::to_string(v.mode));
    ProviderJit jit;
    llvm::Module *module = jit.NewModule("bodies");
    std::vector<std::string> names;
    for (const BodyCase &c : cases) {
      std::vector<llvm::Type *> types;
      for (const Operand &o : c.operands)
        types.push_back(TypeOf(jit.llvm(), o));
      jit.AddKernel(*module, c.label, c.code, types);
      names.push_back(c.label);
    }
    // Finalising is what gives the declared intrinsics their bodies, so it has to come after the
    // last AddKernel() and before Run().
    FinalizeModule(*module, Record(v.cpu, 0, v.mode));
    // Checked before running so that an operation left without a body is reported by name.
    for (llvm::Function &f : *module)
      EXPECT_FALSE(f.getName().starts_with("zelto.intrinsic.") && f.isDeclaration())
          << f.getName().str() << " has no body";
    // Kernels come back in the order of names, which is the order of the cases; the loop below
    // relies on this when it pairs kernels[k] with cases[k].
    std::vector<Kernel> kernels = jit.Run(module, names);
    // The seed depends only on the variant, so a failure repeats from run to run. One stream
    // serves all cases, so adding or reordering a case changes the random inputs of those after
    // it.
    Random random(v.cpu * 31 + v.mode);
    for (size_t k = 0; k < cases.size(); ++k) {
      const BodyCase &c = cases[k];
      ASSERT_NE(kernels[k], nullptr) << c.label;
      int failures = 0;
      // Stops a case after three failed rounds, so that one wrong body does not flood the log.
      for (int round = 0; round < 48 && failures < 3; ++round) {
        // 128 bytes fit the largest operand, 16 lanes of 8 bytes in the F64 sums. The buffers are
        // cleared anew each round because packed i1 lanes are ORed into them. All three inputs are
        // passed to the kernel even if the case has fewer operands.
        unsigned char in[3][128] = {}, out[128] = {};
        std::vector<Lanes> lanes(c.operands.size());
        // Shifting the round by 5 per operand keeps operands from receiving the same edge values.
        // It also makes later operands leave the edge table sooner: the second one turns random
        // from round 7, while the first is still on edges.
        for (size_t i = 0; i < c.operands.size(); ++i)
          FillInput(c.operands[i], random, round + static_cast<int>(i) * 5, in[i], lanes[i]);
        kernels[k](out, in[0], in[1], in[2]);
        Lanes want;
        c.reference(lanes, want, Context{v.cpu, v.mode});
        Lanes got = ReadResult(c.result, out);
        for (unsigned l = 0; l < Count(c.result); ++l)
          if (!SameLane(c.result, got, want, l, c.check)) {
            ++failures;
            ADD_FAILURE() << c.label << " round " << round << " lane " << l << ": got "
                          << (got.f.empty() ? static_cast<double>(got.i[l]) : got.f[l])
                          << ", want " << (want.f.empty() ? static_cast<double>(want.i[l]) : want.f[l]);
            // One bad lane is enough to fail the round, so failures counts rounds and not lanes.
            break;
          }
      }
    }
  }
}

// compress stores exactly the selected lanes, packed, and nothing after them, on the byte
// shuffle path and the lane-by-lane path alike.
TEST(IntrinsicBodies, CompressWritesOnlyTheSelectedLanes) {
  for (int cpu : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}) {
    if (IsX86(cpu) && !HostRunsX86Cpu(cpu))
      continue;
    SCOPED_TRACE("cpu " + std::to_string(cpu));
    ProviderJit jit;
    llvm::Module *module = jit.NewModule("compress");
    llvm::LLVMContext &c = jit.llvm();
    // The 16 in the last list belongs to the pointer operand and places the packed lanes 16 bytes
    // into the output buffer, behind the returned count at its start. The pointer takes no input
    // buffer, which is why the call below passes the vector first and the mask second.
    jit.AddKernel(*module, "compress", kIntrinsicCompress,
                  {llvm::FixedVectorType::get(llvm::Type::getInt32Ty(c), 4),
                   llvm::PointerType::getUnqual(c),
                   llvm::FixedVectorType::get(llvm::Type::getInt1Ty(c), 4)},
                  {-1, 16, -1});
    FinalizeModule(*module, Record(cpu));
    // Two compress bodies in one module share the tables.
    Kernel run = jit.Run(module, {"compress"})[0];
    for (unsigned mask = 0; mask < 16; ++mask) {
      const int32_t a[4] = {11, -22, 33, INT32_MIN};
      unsigned char bits = static_cast<unsigned char>(mask);
      unsigned char out[64];
      // The filler makes stray stores visible: any byte changed after the packed lanes no longer
      // matches the expected buffer.
      std::memset(out, 0xA5, sizeof out);
      run(out, a, &bits, nullptr);
      int32_t count;
      std::memcpy(&count, out, 4);
      unsigned char want[64];
      std::memset(want, 0xA5, sizeof want);
      int32_t n = 0;
      // Mask 5 selects lanes 0 and 2, so 11 and 33 land at bytes 16 and 20, n becomes 2, and the
      // bytes from 24 on keep the filler.
      for (unsigned lane = 0; lane < 4; ++lane)
        if (mask & (1u << lane))
          std::memcpy(want + 16 + 4 * n++, &a[lane], 4);
      EXPECT_EQ(count, n) << "mask " << mask;
      // Compares the whole rest of the buffer, 48 of its 64 bytes, so writing a full vector would
      // fail for every mask but 15. Bytes 4 to 15, between the count and the lanes, are not
      // checked.
      EXPECT_EQ(std::memcmp(out + 16, want + 16, 48), 0) << "mask " << mask;
    }
  }
}

TEST(IntrinsicBodies, CompressTablesAreMadeOncePerModule) {
  ProviderJit jit;
  llvm::Module *module = jit.NewModule("tables");
  llvm::LLVMContext &c = jit.llvm();
  // Two element types give two distinct compress functions in one module, which is what would
  // duplicate the tables if each body made its own.
  for (llvm::Type *element : {static_cast<llvm::Type *>(llvm::Type::getInt32Ty(c)), llvm::Type::getFloatTy(c)})
    jit.AddKernel(*module, "compress" + std::to_string(element->getTypeID()), kIntrinsicCompress,
                  {llvm::FixedVectorType::get(element, 4), llvm::PointerType::getUnqual(c),
                   llvm::FixedVectorType::get(llvm::Type::getInt1Ty(c), 4)},
                  {-1, 16, -1});
  FinalizeModule(*module, Record(4));
  EXPECT_EQ(VerifierText(*module), "");
  unsigned tables = 0;
  for (llvm::GlobalVariable &global : module->globals())
    if (global.getName().starts_with("zelto.compress."))
      ++tables;
  EXPECT_EQ(tables, 2u);
  // The second argument lets the lookup find globals with internal linkage; without it these would
  // come back as null.
  llvm::GlobalVariable *shuffles = module->getGlobalVariable("zelto.compress.shuffle_mask_array", true);
  llvm::GlobalVariable *counts = module->getGlobalVariable("zelto.compress.popcount_array", true);
  ASSERT_TRUE(shuffles && counts);
  EXPECT_TRUE(shuffles->hasInternalLinkage() && shuffles->isDSOLocal() && !shuffles->isConstant());
  auto row = [&](unsigned i, unsigned byte) {
    return llvm::cast<llvm::ConstantDataVector>(shuffles->getInitializer()->getAggregateElement(i))
        ->getElementAsInteger(byte);
  };
  // The rows are indexed by the lanes left out, not by those selected. Row 0 drops nothing and is
  // the identity, row 15 drops everything, row 14 keeps only lane 0 (bytes 0 to 3), and row 1
  // drops lane 0, so it starts at byte 4 and is filled with 0x80 from byte 12. In a byte shuffle,
  // an index with the top bit set yields zero.
  EXPECT_EQ(row(0, 15), 15u);
  EXPECT_EQ(row(15, 0), 0x80u);
  EXPECT_EQ(row(14, 3), 3u);
  EXPECT_EQ(row(14, 4), 0x80u);
  EXPECT_EQ(row(1, 0), 4u);
  EXPECT_EQ(row(1, 12), 0x80u);
  auto count = [&](unsigned i) {
    return llvm::cast<llvm::ConstantDataArray>(counts->getInitializer())->getElementAsInteger(i);
  };
  // The counts use the same inverted index: entry 0 keeps four lanes, entry 15 none, and entry 5
  // drops lanes 0 and 2 and keeps two.
  EXPECT_EQ(count(0), 4u);
  EXPECT_EQ(count(15), 0u);
  EXPECT_EQ(count(5), 2u);
}

namespace {
// Makes an external function without a body, the state in which ImplementIntrinsicFunction()
// receives it. The tests select the operation purely through the name and the types given here.
llvm::Function *Declare(llvm::Module &module, const std::string &name, llvm::Type *result,
                        std::vector<llvm::Type *> parameters) {
  return llvm::Function::Create(llvm::FunctionType::get(result, parameters, false),
                                llvm::GlobalValue::ExternalLinkage, name, module);
}
} // namespace

TEST(IntrinsicBodies, BodiesAreInternalInlineHintsAndMarkTheirIntrinsicsStrict) {
  ProviderJit jit;
  llvm::Module *module = jit.NewModule("shape");
  llvm::Type *f32 = llvm::Type::getFloatTy(jit.llvm());
  llvm::Function *cosine = Declare(*module, "zelto.intrinsic.cos.10.f32", f32, {f32});
  // A plain C library name is accepted as well as the prefixed form.
  llvm::Function *sqrtf = Declare(*module, "sqrtf", f32, {f32});
  llvm::Function *tan = Declare(*module, "zelto.intrinsic.tan.38.f32", f32, {f32});
  const TargetMachineRecord record = Record(4);
  EXPECT_TRUE(ImplementIntrinsicFunction(*cosine, record, true));
  EXPECT_TRUE(ImplementIntrinsicFunction(*sqrtf, record, true));
  // A refusal must leave the function as it was, still a declaration, as the next check confirms.
  EXPECT_FALSE(ImplementIntrinsicFunction(*tan, record, true));
  EXPECT_TRUE(tan->isDeclaration());
  for (llvm::Function *f : {cosine, sqrtf}) {
    EXPECT_TRUE(f->hasInternalLinkage() && f->isDSOLocal()) << f->getName().str();
    EXPECT_TRUE(f->hasFnAttribute(llvm::Attribute::InlineHint));
  }
  // The LLVM intrinsic exists in the module only because the new body declared it, so finding it
  // shows what the body calls. The strictfp attribute is expected on that declaration.
  llvm::Function *llvmCos = module->getFunction("llvm.cos.f32");
  ASSERT_NE(llvmCos, nullptr);
  EXPECT_TRUE(llvmCos->hasFnAttribute(llvm::Attribute::StrictFP));
  EXPECT_NE(module->getFunction("llvm.sqrt.f32"), nullptr);
  EXPECT_EQ(VerifierText(*module), "");
}

TEST(IntrinsicBodies, WithTheFlagClearOnlyTheFloatRemainderIsBuilt) {
  ProviderJit jit;
  llvm::Module *module = jit.NewModule("clear");
  llvm::LLVMContext &c = jit.llvm();
  llvm::Type *f32 = llvm::Type::getFloatTy(c), *f64 = llvm::Type::getDoubleTy(c);
  llvm::Type *h4 = llvm::FixedVectorType::get(llvm::Type::getHalfTy(c), 4);
  llvm::Function *fmodf = Declare(*module, "zelto.intrinsic.fmod.20.f32.f32", f32, {f32, f32});
  llvm::Function *fmodh = Declare(*module, "zelto.intrinsic.fmod.20.v4f16.v4f16", h4, {h4, h4});
  llvm::Function *fmodd = Declare(*module, "zelto.intrinsic.fmod.20.f64.f64", f64, {f64, f64});
  llvm::Function *cosine = Declare(*module, "zelto.intrinsic.cos.10.f32", f32, {f32});
  // A call made before the body keeps agreeing with the function's convention.
  llvm::Function *caller = Declare(*module, "caller", f32, {f32});
  // The call is created while fmodf is still a declaration, so anything the implementation changes
  // about the function's calling convention must also reach this existing call.
  llvm::IRBuilder<> ir(llvm::BasicBlock::Create(c, "entry", caller));
  ir.CreateRet(ir.CreateCall(fmodf, {caller->getArg(0), caller->getArg(0)}));
  const TargetMachineRecord record = Record(4);
  // With the last argument false, the remainder is built for float and for four half lanes, while
  // the double remainder and the cosine are refused.
  EXPECT_TRUE(ImplementIntrinsicFunction(*fmodf, record, false));
  EXPECT_TRUE(ImplementIntrinsicFunction(*fmodh, record, false));
  EXPECT_FALSE(ImplementIntrinsicFunction(*fmodd, record, false));
  EXPECT_FALSE(ImplementIntrinsicFunction(*cosine, record, false));
  EXPECT_TRUE(fmodf->hasInternalLinkage());
  EXPECT_FALSE(fmodf->hasFnAttribute(llvm::Attribute::InlineHint));
  // The call is the first instruction of the entry block, ahead of the return. A call whose
  // convention differs from its callee's is undefined behaviour in LLVM IR, and the verifier does
  // not report it, hence the explicit comparison.
  EXPECT_EQ(llvm::cast<llvm::CallInst>(caller->getEntryBlock().front()).getCallingConv(),
            fmodf->getCallingConv());
  EXPECT_EQ(VerifierText(*module), "");
}

TEST(IntrinsicBodies, TrailingZerosOfThreeArmLanesStayOutOfLine) {
  ProviderJit jit;
  llvm::Module *module = jit.NewModule("tzcnt");
  llvm::Type *v3 = llvm::FixedVectorType::get(llvm::Type::getInt32Ty(jit.llvm()), 3);
  llvm::Function *arm = Declare(*module, "zelto.intrinsic.tzcnt.35.v3i32", v3, {v3});
  EXPECT_TRUE(ImplementIntrinsicFunction(*arm, Record(8), true));
  EXPECT_TRUE(arm->hasFnAttribute(llvm::Attribute::OptimizeNone));
  // LLVM's verifier demands noinline wherever optnone is present, so these two must be set
  // together. The inline hint stays on the function but cannot override noinline.
  EXPECT_TRUE(arm->hasFnAttribute(llvm::Attribute::NoInline));
  EXPECT_TRUE(arm->hasFnAttribute(llvm::Attribute::InlineHint));
  EXPECT_EQ(VerifierText(*module), "");
}

// Fast mode compares once: max and min are plain selects, maxnum a compare too.
TEST(IntrinsicBodies, FastModeMaxAndMinArePlainSelects) {
  ProviderJit jit;
  llvm::Module *module = jit.NewModule("fast");
  llvm::Type *f32 = llvm::Type::getFloatTy(jit.llvm());
  for (const char *name : {"zelto.intrinsic.max.53.f32.f32", "zelto.intrinsic.maxnum.54.f32.f32"}) {
    llvm::Function *f = Declare(*module, name, f32, {f32, f32});
    // The third argument of Record() is the mode; 3 selects the fast one here.
    EXPECT_TRUE(ImplementIntrinsicFunction(*f, Record(4, 0, 3), true));
    unsigned selects = 0, calls = 0;
    for (llvm::Instruction &i : llvm::instructions(*f)) {
      selects += llvm::isa<llvm::SelectInst>(i);
      calls += llvm::isa<llvm::CallInst>(i);
    }
    // A single select rules out a second one for NaN handling, and the absence of calls shows that
    // maxnum does not go through an LLVM intrinsic in this mode.
    EXPECT_EQ(selects, 1u) << name;
    EXPECT_EQ(calls, 0u) << name;
  }
}
