// The SLEEF lookup: the routine each declaration takes for each CPU code, precision and mode,
// the wrappers around it (verified, and run on this host where it can run them), what it
// declines and the fatal error of a name with no routine.
#include "provider_jit.h"

#include "context/embedded_modules.h"
#include "intrinsics/cpu_target.h"
#include "intrinsics/sleef_lookup.h"

#include <llvm/IR/InstIterator.h>

#include <llvm/IR/Intrinsics.h>

#include <cfloat>
#include <cmath>
#include <map>
#include <set>

using namespace zelto;
using namespace zelto_test;

namespace {

// A lane count of 0 means the scalar element itself, so one number describes both scalar and
// vector operands throughout these tests.
llvm::Type *Vec(llvm::Type *element, unsigned lanes) {
  return lanes ? static_cast<llvm::Type *>(llvm::FixedVectorType::get(element, lanes)) : element;
}

// The declaration of a coded operation over these parameter types, as the interface makes it.
llvm::Function *Declare(llvm::Module &module, uint32_t code, std::vector<llvm::Type *> types) {
  // The table entry is dereferenced unchecked, so the code must be one that GetIntrinsicInfo
  // knows.
  const IntrinsicInfo &info = *GetIntrinsicInfo(code);
  // The name carries the operation, its code and its operand types, in the form
  // zelto.intrinsic.acos.2.f32, so declarations of one operation over different types are separate
  // functions in a module.
  std::string name = MakeIntrinsicName(std::string(kIntrinsicPrefix) + info.operation, code,
                                       types.data(), types.size());
  return GetOrInsertTaggedFunction(
      module, name, llvm::FunctionType::get(GetIntrinsicResultType(info, types), types, false), true);
}

// The routine the lookup took for a declaration it served.
std::string RoutineOf(const llvm::Function &wrapper) {
  // The lookup turns the declaration itself into the wrapper, so the routine is read from its
  // body. The first direct call of a zelto.Sleef_ function decides the answer, which is enough for
  // a wrapper that calls one routine once per chunk. Dropping the six characters of "zelto." gives
  // the name as the tables spell it.
  for (const llvm::Instruction &i : llvm::instructions(wrapper))
    if (auto *call = llvm::dyn_cast<llvm::CallInst>(&i))
      if (const llvm::Function *callee = call->getCalledFunction())
        if (callee->getName().starts_with("zelto.Sleef_"))
          return callee->getName().drop_front(6).str();
  // Reached when the body has no such call, as with a function that is still a declaration. The
  // empty name then fails the comparison with the expected routine.
  return "";
}

} // namespace

// One request object is changed step by step, so each check inherits the settings made before it.
// Only the names are built here; no routine is looked up or cloned.
TEST(SleefLookup, CandidatesFollowAccuracyThenInstructionSetThenType) {
  ProviderJit jit;
  llvm::Type *v4 = Vec(llvm::Type::getFloatTy(jit.llvm()), 4);
  SleefCandidateRequest request;
  request.operation = "cos";
  request.code = kIntrinsicCos;
  request.firstParameter = v4;
  request.cpu = 4;
  request.floatPrecision = 1;
  std::vector<std::string> names = BuildSleefCandidateNames(request);
  ASSERT_GE(names.size(), 6u);
  // Within one accuracy class, the vector and then the scalar name are tried for sse4 before the
  // same for sse2, and the name without an instruction set comes last. That is six names for u10,
  // at indices 0 to 5, so u35 starts at 6 and u05 at 12.
  EXPECT_EQ(names[0], "Sleef_cosf4_u10sse4");
  EXPECT_EQ(names[1], "Sleef_cosf_u10sse4");
  EXPECT_EQ(names[2], "Sleef_cosf4_u10sse2");
  EXPECT_EQ(names[5], "Sleef_cosf_u10");
  EXPECT_EQ(names[6], "Sleef_cosf4_u35sse4");
  // 0.5 and 1.5 ulp come after the classes asked for.
  EXPECT_EQ(names[12], "Sleef_cosf4_u05sse4");
  EXPECT_EQ(names.back(), "Sleef_cosf_u15");

  request.floatPrecision = 3; // the fast routines first
  EXPECT_EQ(BuildSleefCandidateNames(request)[0], "Sleef_fastcosf4_u3500sse4");
  // Precision is still 3 from the step above. Mode 2 overrides its preference for the fast
  // routine, so the list opens with u35 instead of u3500.
  request.floatMode = 2; // deterministic: no fast routines, the cinz_ variants
  EXPECT_EQ(BuildSleefCandidateNames(request)[0], "Sleef_cinz_cosf4_u35sse4");
  request.platform = 7; // except on WebAssembly
  request.cpu = 7;
  request.firstParameter = llvm::Type::getFloatTy(jit.llvm());
  EXPECT_EQ(BuildSleefCandidateNames(request)[0], "Sleef_cosf1_u35purec");
  // An fmod name has no accuracy part, so the instruction set follows the underscore directly.
  request.operation = "fmod";
  request.code = kIntrinsicFmod;
  EXPECT_EQ(BuildSleefCandidateNames(request)[0], "Sleef_fmodf1_purec");
  // Eight doubles are wider than the largest AVX2 routine. The names start at four lanes, then go
  // down to two and to the scalar, all within avx2.
  request.firstParameter = Vec(llvm::Type::getDoubleTy(jit.llvm()), 8);
  request.cpu = 6;
  request.floatMode = 0;
  request.floatPrecision = 0;
  std::vector<std::string> doubles = BuildSleefCandidateNames(request);
  EXPECT_EQ(doubles[0], "Sleef_fmodd4_avx2");
  EXPECT_EQ(doubles[1], "Sleef_fmodd2_avx2");
  EXPECT_EQ(doubles[2], "Sleef_fmod_avx2");
  // An integer first parameter gives an empty list rather than an error.
  EXPECT_EQ(BuildSleefCandidateNames({"cos", kIntrinsicCos, llvm::Type::getInt32Ty(jit.llvm())}).size(), 0u);
}

// One expectation: the operands of a declaration, the settings of the target record, and the name
// of the routine the wrapper must call, written without the "zelto." prefix of its clone.
struct Row {
  uint32_t code;
  std::vector<int> lanes; // per parameter; 0 a scalar; -1 a pointer
  bool isDouble;
  int cpu, precision, mode, platform;
  const char *routine;
};

// The routine's width need not match the declaration's. Three floats on CPU code 6 take a
// four-lane routine, sixteen on code 5 take an eight-lane one, and two doubles on code 8 fall back
// to the scalar Sleef_cos_u10. The accuracy can differ from the class asked for as well: cospi
// takes u05 and erfc takes u15 at precision 1, where cos takes u10.
const Row kRows[] = {
      {kIntrinsicCos, {4}, false, 4, 1, 0, 2, "Sleef_cosf4_u10sse4"},
      {kIntrinsicCos, {3}, false, 6, 1, 0, 2, "Sleef_cosf4_u10avx2128"},
      {kIntrinsicCos, {8}, false, 6, 1, 0, 2, "Sleef_cosf8_u10avx2"},
      {kIntrinsicCos, {16}, false, 5, 0, 0, 2, "Sleef_cosf8_u35avx"},
      {kIntrinsicCos, {8}, false, 4, 0, 0, 2, "Sleef_cosf4_u35sse4"},
      {kIntrinsicCos, {0}, false, 4, 1, 0, 2, "Sleef_cosf_u10"},
      {kIntrinsicCos, {0}, false, 4, 1, 2, 2, "Sleef_cinz_cosf1_u10purec"},
      {kIntrinsicCos, {0}, false, 7, 1, 2, 7, "Sleef_cosf1_u10purec"},
      {kIntrinsicCos, {4}, false, 7, 1, 0, 7, "Sleef_cosf_u10"},
      {kIntrinsicCos, {4}, false, 9, 3, 0, 3, "Sleef_fastcosf4_u3500advsimd"},
      {kIntrinsicCos, {4}, false, 11, 1, 2, 3, "Sleef_cinz_cosf4_u10advsimdnofma"},
      {kIntrinsicCos, {4}, false, 8, 1, 2, 3, "Sleef_cinz_cosf4_u10neon"},
      {kIntrinsicSincos, {4, -1, -1}, false, 4, 1, 0, 2, "Sleef_sincosf4_u10sse4"},
      {kIntrinsicSincos, {8, -1, -1}, false, 9, 0, 0, 3, "Sleef_sincosf4_u35advsimd"},
      {kIntrinsicSincos, {0, -1, -1}, false, 9, 0, 0, 3, "Sleef_sincosf_u35"},
      {kIntrinsicCospi, {4}, false, 4, 1, 0, 2, "Sleef_cospif4_u05sse4"},
      {kIntrinsicSinpi, {0}, false, 4, 0, 0, 2, "Sleef_sinpif_u05"},
      {kIntrinsicErfc, {8}, false, 6, 1, 0, 2, "Sleef_erfcf8_u15avx2"},
      {kIntrinsicFmod, {4, 4}, false, 4, 0, 0, 2, "Sleef_fmodf4_sse4"},
      {kIntrinsicFmod, {0, 0}, false, 4, 0, 2, 2, "Sleef_cinz_fmodf1_purec"},
      {kIntrinsicLdexp, {4, 4}, false, 4, 0, 0, 2, "Sleef_ldexpf4_sse4"},
      {kIntrinsicLdexp, {8, 0}, false, 6, 0, 0, 2, "Sleef_ldexpf8_avx2"},
      {kIntrinsicLdexp, {0, 0}, false, 4, 0, 2, 2, "Sleef_cinz_ldexpf1_purec"},
      {kIntrinsicModf, {4, -1}, false, 4, 0, 0, 2, "Sleef_modff4_sse4"},
      {kIntrinsicModf, {0, -1}, false, 9, 0, 0, 3, "Sleef_modff"},
      {kIntrinsicExpfrexp, {8}, false, 5, 0, 0, 2, "Sleef_expfrexpf8_avx"},
      {kIntrinsicMaxnum, {4, 4}, false, 4, 0, 0, 2, "Sleef_maxnumf4_sse4"},
      {kIntrinsicTgamma, {5}, false, 4, 1, 0, 2, "Sleef_tgammaf4_u10sse4"},
      {kIntrinsicHypot, {6, 6}, false, 8, 0, 0, 3, "Sleef_hypotf4_u35neon"},
      {kIntrinsicCos, {2}, true, 4, 1, 0, 2, "Sleef_cosd2_u10sse4"},
      {kIntrinsicCos, {4}, true, 6, 1, 0, 2, "Sleef_cosd4_u10avx2"},
      {kIntrinsicCos, {8}, true, 4, 0, 0, 2, "Sleef_cosd2_u35sse4"},
      {kIntrinsicCos, {3}, true, 4, 1, 0, 2, "Sleef_cosd2_u10sse4"},
      {kIntrinsicCos, {0}, true, 4, 1, 0, 2, "Sleef_cos_u10"},
      {kIntrinsicCos, {0}, true, 4, 1, 2, 2, "Sleef_cinz_cosd1_u10purec"},
      {kIntrinsicSincos, {2, -1, -1}, true, 9, 1, 0, 3, "Sleef_sincosd2_u10advsimd"},
      {kIntrinsicSincos, {0, -1, -1}, true, 4, 1, 0, 2, "Sleef_sincos_u10"},
      {kIntrinsicFmod, {4, 4}, true, 5, 0, 0, 2, "Sleef_fmodd4_avx"},
      {kIntrinsicLdexp, {2, 2}, true, 4, 0, 0, 2, "Sleef_ldexpd2_sse4"},
      {kIntrinsicCos, {2}, true, 8, 1, 0, 3, "Sleef_cos_u10"},
};

// Each row's declaration takes its routine, with a verified wrapper.
void CheckRows(ProviderJit &jit, bool doubles) {
  // Both precision tests walk the same table and skip the other's rows. Each row gets a module of
  // its own, so a clone found below was made by that row's lookup and not left by an earlier one.
  for (const Row &row : kRows) {
    if (row.isDouble != doubles)
      continue;
    llvm::Module *module = jit.NewModule("table");
    llvm::LLVMContext &c = jit.llvm();
    llvm::Type *element = row.isDouble ? llvm::Type::getDoubleTy(c) : llvm::Type::getFloatTy(c);
    std::vector<llvm::Type *> types;
    for (size_t i = 0; i < row.lanes.size(); ++i) {
      // The second operand of ldexp is an integer exponent whatever the element type. The row {8,
      // 0} therefore declares <8 x float> with a single i32, while {4, 4} declares <4 x float>
      // with <4 x i32>.
      const bool exponent = row.code == kIntrinsicLdexp && i == 1;
      types.push_back(row.lanes[i] < 0 ? llvm::PointerType::getUnqual(c)
                                       : Vec(exponent ? llvm::Type::getInt32Ty(c) : element,
                                             static_cast<unsigned>(row.lanes[i])));
    }
    llvm::Function *declaration = Declare(*module, row.code, types);
    const std::string label = declaration->getName().str() + " cpu " + std::to_string(row.cpu);
    // The last argument is false for a lookup outside finalisation, which is when coded operations
    // are served. ASSERT returns from this helper, so the first row that is declined ends the
    // walk, while the EXPECT checks let it continue.
    ASSERT_TRUE(LookupSleefFunction(*declaration, Record(row.cpu, row.precision, row.mode, row.platform), false)) << label;
    EXPECT_EQ(RoutineOf(*declaration), row.routine) << label;
    // The function has to become internal once it has a body, because each module that uses the
    // operation carries its own wrapper of the same name.
    EXPECT_TRUE(declaration->hasInternalLinkage() && declaration->isDSOLocal()) << label;
    EXPECT_TRUE(declaration->hasFnAttribute(llvm::Attribute::AlwaysInline)) << label;
    // The routine's body is copied into the module under a "zelto." prefix. It must be a
    // definition here, since the wrapper calls it and would otherwise depend on a symbol from
    // outside the module.
    llvm::Function *clone = module->getFunction("zelto." + std::string(row.routine));
    ASSERT_NE(clone, nullptr) << label;
    EXPECT_FALSE(clone->isDeclaration());
    EXPECT_NE(clone->getMetadata(kTargetMetaName), nullptr);
    EXPECT_EQ(VerifierText(*module), "") << label;
  }
}

TEST(SleefLookup, TableOfRoutinesTakenInSinglePrecision) {
  ProviderJit jit;
  CheckRows(jit, false);
}

TEST(SleefLookup, TableOfRoutinesTakenInDoublePrecision) {
  ProviderJit jit;
  CheckRows(jit, true);
}

// A second declaration of the same routine reuses the clone; an LLVM ldexp is served at
// finalisation and renamed; what is declined is left alone.
TEST(SleefLookup, ClonesOnceRenamesLlvmIntrinsicsAndDeclines) {
  ProviderJit jit;
  llvm::Module *module = jit.NewModule("once");
  llvm::LLVMContext &c = jit.llvm();
  llvm::Type *f32 = llvm::Type::getFloatTy(c), *i32 = llvm::Type::getInt32Ty(c);
  llvm::Type *v4 = Vec(f32, 4), *h4 = Vec(llvm::Type::getHalfTy(c), 4);
  // Four lanes and three lanes are different declarations with different wrappers, but on CPU code
  // 4 both take Sleef_cosf4_u10sse4; the three-lane one is padded to four.
  llvm::Function *a = Declare(*module, kIntrinsicCos, {v4});
  llvm::Function *fast = Declare(*module, kIntrinsicCos, {Vec(f32, 3)});
  ASSERT_TRUE(LookupSleefFunction(*a, Record(4, 1), false));
  ASSERT_TRUE(LookupSleefFunction(*fast, Record(4, 1), false));
  unsigned clones = 0;
  for (llvm::Function &f : *module)
    clones += f.getName() == "zelto.Sleef_cosf4_u10sse4";
  EXPECT_EQ(clones, 1u);

  // LLVM reserves the "llvm." prefix for intrinsics and its verifier rejects one that has a body.
  // The wrapper can only exist under another name, and the rename also makes isIntrinsic false,
  // since LLVM recognises intrinsics by name.
  llvm::Function *ldexp = llvm::Intrinsic::getOrInsertDeclaration(module, llvm::Intrinsic::ldexp, {f32, i32});
  EXPECT_TRUE(LookupSleefFunction(*ldexp, Record(4), true));
  EXPECT_EQ(ldexp->getName(), "zelto.llvm.ldexp.f32.i32");
  EXPECT_FALSE(ldexp->isIntrinsic());

  llvm::Function *cosine = Declare(*module, kIntrinsicCos, {Vec(f32, 8)});
  EXPECT_FALSE(LookupSleefFunction(*cosine, Record(4), true)); // finalising: left for later
  // The operation has routines in single precision, so it is the half element type that makes the
  // lookup decline. It returns false here instead of raising the fatal error that an unknown
  // operation gets.
  llvm::Function *half = Declare(*module, kIntrinsicTgamma, {h4});
  EXPECT_FALSE(LookupSleefFunction(*half, Record(4), false));
  llvm::Function *maxnum = Declare(*module, kIntrinsicMaxnum, {v4, v4});
  EXPECT_FALSE(LookupSleefFunction(*maxnum, Record(9), false)); // AArch64 has the instruction
  llvm::Function *ilogb = Declare(*module, kIntrinsicIlogb, {v4}); // a vector with an i32 result
  EXPECT_FALSE(LookupSleefFunction(*ilogb, Record(4), false));
  // Declining must leave no partial work behind: each of the four is still without a body, and the
  // module, which now mixes wrappers and plain declarations, still verifies.
  for (llvm::Function *f : {cosine, half, maxnum, ilogb})
    EXPECT_TRUE(f->isDeclaration()) << f->getName().str();
  EXPECT_EQ(VerifierText(*module), "");
}

TEST(SleefLookupDeathTest, ANameWithNoRoutineListsEveryNameTried) {
  // In this style the child process starts the test binary again and runs only this test, instead
  // of continuing from a fork of a process that may already have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The statement runs in the child, and the pattern is matched against what the child writes to
  // stderr. The declaration is made by hand because Declare needs an operation from the table. A
  // scalar float at precision 1 tries only names without an instruction set, one per accuracy
  // class: u10, u35, u05, then u15.
  EXPECT_DEATH(
      {
        ProviderJit jit;
        llvm::Module *module = jit.NewModule("missing");
        llvm::Type *f32 = llvm::Type::getFloatTy(jit.llvm());
        auto *declaration = llvm::Function::Create(llvm::FunctionType::get(f32, {f32}, false),
                                                   llvm::GlobalValue::ExternalLinkage,
                                                   "zelto.intrinsic.nosuchop.3.f32", *module);
        LookupSleefFunction(*declaration, Record(4, 1), false);
      },
      "LLVM ERROR: Unable to find sleef function `Sleef_nosuchopf_u10, Sleef_nosuchopf_u35, "
      "Sleef_nosuchopf_u05, Sleef_nosuchopf_u15`");
}

namespace {

// sin(pi x) and cos(pi x) with the product taken after an exact reduction and in extended
// precision: cos(M_PI * x) in double is off by far more ulps than the tolerance.
constexpr long double kPiExtended = 3.14159265358979323846264338327950288L;
// sin(pi x) repeats every 2, and std::remainder gives the exact distance to the nearest multiple
// of 2, between -1 and 1. For x = 9.75 that multiple is 10, so the argument is -0.25 and the
// product with pi stays small.
double SinPi(double x) { return static_cast<double>(sinl(kPiExtended * std::remainder(x, 2.0))); }
// The same reduction serves the cosine, whose zeros lie at the half integers. Near them a small
// error in the product is a large error in ulps.
double CosPi(double x) { return static_cast<double>(cosl(kPiExtended * std::remainder(x, 2.0))); }

// A served operation with its libm reference and the inputs it is checked on.
struct MathCase {
  // Used three times: to find the operation's code, to name its kernels, and to recognise
  // nextafter when the results are checked.
  const char *operation;
  unsigned operands; // value operands
  // The same bounds apply to both operands, so a range must suit the two together; pow takes its
  // base and its exponent from 0.01 to 10.
  float low, high;
  // Computed in double for either element type and given both inputs; a one-operand entry ignores
  // the second. For float kernels the result is rounded to float just before it is compared.
  double (*reference)(double, double);
};
// The ranges keep inputs inside each function's domain and its results finite in float: cosh(80)
// is about 2.8e34, below the float maximum of about 3.4e38. The nextafter entry only fills its
// slot, because its answer depends on the element type and is computed in RunServedOperations. The
// frfrexp and expfrexp entries are the fraction and the exponent that a single frexp call returns.
const MathCase kMathCases[] = {
    {"acos", 1, -1, 1, [](double x, double) { return acos(x); }},
    {"asin", 1, -1, 1, [](double x, double) { return asin(x); }},
    {"atan", 1, -50, 50, [](double x, double) { return atan(x); }},
    {"atan2", 2, -50, 50, [](double x, double y) { return atan2(x, y); }},
    {"cos", 1, -100, 100, [](double x, double) { return cos(x); }},
    {"sin", 1, -100, 100, [](double x, double) { return sin(x); }},
    {"tan", 1, -10, 10, [](double x, double) { return tan(x); }},
    {"cosh", 1, -80, 80, [](double x, double) { return cosh(x); }},
    {"sinh", 1, -80, 80, [](double x, double) { return sinh(x); }},
    {"tanh", 1, -10, 10, [](double x, double) { return tanh(x); }},
    {"exp", 1, -80, 80, [](double x, double) { return exp(x); }},
    {"exp2", 1, -120, 120, [](double x, double) { return exp2(x); }},
    {"exp10", 1, -35, 35, [](double x, double) { return exp10(x); }},
    {"log", 1, 1e-30f, 1e30f, [](double x, double) { return log(x); }},
    {"log2", 1, 1e-30f, 1e30f, [](double x, double) { return log2(x); }},
    {"log10", 1, 1e-30f, 1e30f, [](double x, double) { return log10(x); }},
    {"pow", 2, 0.01f, 10, [](double x, double y) { return pow(x, y); }},
    {"acosh", 1, 1, 1000, [](double x, double) { return acosh(x); }},
    {"asinh", 1, -1000, 1000, [](double x, double) { return asinh(x); }},
    {"atanh", 1, -0.99f, 0.99f, [](double x, double) { return atanh(x); }},
    {"cbrt", 1, -1000, 1000, [](double x, double) { return cbrt(x); }},
    {"cospi", 1, -10, 10, [](double x, double) { return CosPi(x); }},
    {"sinpi", 1, -10, 10, [](double x, double) { return SinPi(x); }},
    {"erf", 1, -4, 4, [](double x, double) { return erf(x); }},
    {"erfc", 1, -3, 9, [](double x, double) { return erfc(x); }},
    {"expm1", 1, -20, 20, [](double x, double) { return expm1(x); }},
    {"log1p", 1, -0.9f, 1000, [](double x, double) { return log1p(x); }},
    {"hypot", 2, -1e6f, 1e6f, [](double x, double y) { return hypot(x, y); }},
    {"lgamma", 1, 0.5f, 30, [](double x, double) { return lgamma(x); }},
    {"tgamma", 1, 0.5f, 30, [](double x, double) { return tgamma(x); }},
    {"fdim", 2, -100, 100, [](double x, double y) { return fdim(x, y); }},
    {"fmod", 2, -1000, 1000, [](double x, double y) { return fmod(x, y); }},
    {"nextafter", 2, -10, 10, [](double x, double y) { return x; }},
    {"frfrexp", 1, -1e6f, 1e6f, [](double x, double) { int e; return frexp(x, &e); }},
    {"expfrexp", 1, -1e6f, 1e6f, [](double x, double) { int e; frexp(x, &e); return double(e); }},
    {"maxnum", 2, -100, 100, [](double x, double y) { return fmax(x, y); }},
    {"minnum", 2, -100, 100, [](double x, double y) { return fmin(x, y); }},
};

// The target settings of one host run, in the order in which Record takes them.
struct HostVariant {
  int cpu, precision, mode;
};

// Runs every case at the given lane counts; `doubles` selects the element type.
void RunServedOperations(ProviderJit &jit, const HostVariant &v, bool doubles) {
  // All kernels go into one module, which is offered, finalised and compiled once; the compiled
  // kernels are then called on random inputs. The position of a kernel in the list ties its
  // description, its name and its compiled function together, so nothing may reorder one without
  // the others.
  llvm::LLVMContext &c = jit.llvm();
  llvm::Type *element = doubles ? llvm::Type::getDoubleTy(c) : llvm::Type::getFloatTy(c);
  llvm::Type *i32 = llvm::Type::getInt32Ty(c), *ptr = llvm::PointerType::getUnqual(c);
  llvm::Module *module = jit.NewModule("served");
  // Describes a kernel to be built and checked. The trailing underscore keeps it apart from
  // Kernel, the callable type that jit.Run returns.
  struct Kernel_ {
    std::string name;
    const MathCase *math; // null: the special shapes below
    unsigned lanes;
    int shape; // 0 the math case, 1 sincos, 2 modf, 3 ldexp with vector exponent, 4 scalar exponent
  };
  std::vector<Kernel_> kernels;
  // 0 is the scalar; 3, 5 and 7 do not fill a vector register and need padding, while 8 and 16 are
  // split into chunks on narrow instruction sets. No count may exceed 16 without enlarging the
  // input and result buffers below.
  const unsigned laneCounts[] = {0, 2, 3, 4, 5, 7, 8, 16};
  for (unsigned lanes : laneCounts) {
    llvm::Type *t = Vec(element, lanes);
    for (const MathCase &m : kMathCases) {
      const std::string name = std::string(m.operation) + "." + std::to_string(lanes);
      std::vector<llvm::Type *> types(m.operands, t);
      jit.AddKernel(*module, name, GetIntrinsicCodeByOperation(m.operation), types);
      kernels.push_back({name, &m, lanes, 0});
    }
    // Element size in bytes, used to place the second result of the operations that have two.
    const int size = doubles ? 8 : 4;
    // The last list has one entry per operand: -1 for the value, and for each pointer its byte
    // offset in the output buffer. The sine goes to offset 0 and the cosine to 16 elements further
    // on, at byte 64 for floats and 128 for doubles, clear of sixteen lanes of sine.
    jit.AddKernel(*module, "sincos." + std::to_string(lanes), kIntrinsicSincos, {t, ptr, ptr},
                  {-1, 0, 16 * size});
    kernels.push_back({"sincos." + std::to_string(lanes), nullptr, lanes, 1});
    // The fraction is the return value and lands at the start of the output; the pointer operand
    // receives the integral part 16 elements later.
    jit.AddKernel(*module, "modf." + std::to_string(lanes), kIntrinsicModf, {t, ptr}, {-1, 16 * size});
    kernels.push_back({"modf." + std::to_string(lanes), nullptr, lanes, 2});
    jit.AddKernel(*module, "ldexp." + std::to_string(lanes), kIntrinsicLdexp, {t, Vec(i32, lanes)});
    kernels.push_back({"ldexp." + std::to_string(lanes), nullptr, lanes, 3});
    // One exponent for all lanes is a separate form only for vectors; for a scalar it would repeat
    // the ldexp kernel just added.
    if (lanes) {
      jit.AddKernel(*module, "ldexps." + std::to_string(lanes), kIntrinsicLdexp, {t, i32});
      kernels.push_back({"ldexps." + std::to_string(lanes), nullptr, lanes, 4});
    }
  }
  // As the optimisation pipeline asks (all three slots, the flag clear), then finalised.
  ProviderJit::OfferWithFlagClear(*module, Record(v.cpu, v.precision, v.mode));
  // Must come before the module is compiled, as it settles whatever the earlier offers left
  // without a body.
  FinalizeModule(*module, Record(v.cpu, v.precision, v.mode));
  // A coded operation that is still a declaration would be an unresolved symbol in the compiled
  // module, so it is reported here by name.
  for (llvm::Function &f : *module)
    EXPECT_FALSE(f.isDeclaration() && f.getName().starts_with("zelto.intrinsic."))
        << f.getName().str() << " has no body";
  std::vector<std::string> names;
  for (const Kernel_ &k : kernels)
    names.push_back(k.name);
  std::vector<Kernel> run = jit.Run(module, names);

  // The seed depends only on the variant, so a failing run repeats with the same inputs; CPU code
  // 4 in mode 2 gives 30.
  Random random(v.cpu * 7 + v.mode);
  // In ulps of the element type. It leaves room above the 3.5 ulp of the u35 routines that
  // precision 0 takes.
  const uint64_t tolerance = 6;
  for (size_t k = 0; k < kernels.size(); ++k) {
    const Kernel_ &kernel = kernels[k];
    const unsigned n = kernel.lanes ? kernel.lanes : 1;
    int failures = 0;
    // Later rounds are skipped once a kernel has failed, so a broken wrapper reports one lane
    // instead of flooding the log.
    for (int round = 0; round < 16 && failures == 0; ++round) {
      double a[16], b[16];
      int32_t e[16];
      // Each input holds sixteen doubles. The output must reach past a second result that starts
      // at element 16, which ends at byte 256 for sixteen doubles. Everything is cleared each
      // round, so no result can be left over from the round before.
      unsigned char ina[128] = {}, inb[128] = {}, out[512] = {};
      // The special shapes have no table entry and share the range -100 to 100.
      const float low = kernel.math ? kernel.math->low : -100, high = kernel.math ? kernel.math->high : 100;
      for (unsigned l = 0; l < n; ++l) {
        a[l] = random.Float(low, high);
        b[l] = random.Float(low, high);
        // One NaN per math kernel, in the first lane of the first round, with ordinary values in
        // the other lanes. The expected value is whatever libm returns for it: NaN for most
        // functions, but the other operand for fmax and fmin.
        if (round == 0 && l == 0 && kernel.shape == 0) a[l] = NAN;
        e[l] = static_cast<int32_t>(random.Next() % 60) - 30;
        if (doubles) {
          std::memcpy(ina + 8 * l, &a[l], 8);
          std::memcpy(inb + 8 * l, &b[l], 8);
        } else {
          // The rounded values are written back so that the reference sees exactly the input the
          // kernel gets. Without this, the rounding of the input would count as an error of the
          // routine.
          float fa = static_cast<float>(a[l]), fb = static_cast<float>(b[l]);
          a[l] = fa;
          b[l] = fb;
          std::memcpy(ina + 4 * l, &fa, 4);
          std::memcpy(inb + 4 * l, &fb, 4);
        }
      }
      // Both ldexp shapes read integers from the second input, so the exponents overwrite the
      // values of b. The scalar form reads only the first of them.
      if (kernel.shape >= 3)
        std::memcpy(inb, e, sizeof e);
      run[k](out, ina, inb, nullptr);
      // The index counts elements, not bytes, so 16 + l is lane l of a second result for either
      // element type.
      auto got = [&](unsigned index) {
        if (doubles) { double d; std::memcpy(&d, out + 8 * index, 8); return d; }
        float f; std::memcpy(&f, out + 4 * index, 4); return static_cast<double>(f);
      };
      // The distance is measured in the element type, after rounding the reference to it. Close to
      // zero even a tiny difference spans a huge number of ulps, so a result is also accepted when
      // the expected value and the difference are both below 1e-30. A NaN fails those comparisons
      // and is judged by its ulp distance alone.
      auto check = [&](double have, double want, unsigned l, const char *what) {
        const uint64_t distance = doubles ? UlpDistance(have, want)
                                          : UlpDistance(static_cast<float>(have), static_cast<float>(want));
        if (distance > tolerance && !(std::fabs(want) < 1e-30 && std::fabs(have - want) < 1e-30)) {
          ++failures;
          ADD_FAILURE() << kernel.name << " " << what << " lane " << l << " of (" << a[l] << ", "
                        << b[l] << "): got " << have << ", want " << want;
        }
      };
      for (unsigned l = 0; l < n && failures == 0; ++l) {
        switch (kernel.shape) {
        case 0: {
          double want = kernel.math->reference(a[l], b[l]);
          // The neighbour of a float is far from the neighbour of the same double. The double
          // after 1.0 is 1 + 2^-52, which rounds back to 1.0f and would look like no step at all,
          // so the overload for the element type is called.
          if (std::string(kernel.math->operation) == "nextafter")
            want = doubles ? std::nextafter(a[l], b[l]) : std::nextafter(static_cast<float>(a[l]), static_cast<float>(b[l]));
          check(got(l), want, l, "");
          break;
        }
        case 1:
          check(got(l), sin(a[l]), l, "sin");
          check(got(16 + l), cos(a[l]), l, "cos");
          break;
        case 2: {
          double whole;
          const double fraction = modf(a[l], &whole);
          check(got(l), fraction, l, "fraction");
          check(got(16 + l), whole, l, "integral part");
          break;
        }
        // Shapes 3 and 4: each lane has its own exponent in the vector form, while every lane uses
        // e[0] in the scalar form.
        default:
          check(got(l), std::ldexp(a[l], kernel.shape == 3 ? e[l] : e[0]), l, "");
          break;
        }
      }
    }
  }
}

} // namespace

// Every served operation through the provider as the pipeline asks for it, run on this host
// for the x86 CPU codes it has, against libm: the lanes, chunks, padding, exponent forms and
// pairs of the wrappers.
TEST(SleefLookup, ServedOperationsComputeTheirReferenceOnTheHost) {
  // The first entry spells out HostVariant so that the element type of the list can be deduced for
  // the braces that follow. CPU code 0 has no instruction set of its own and so exercises the
  // portable routines.
  for (HostVariant v : {HostVariant{0, 1, 0}, {3, 0, 0}, {4, 1, 0}, {4, 1, 2}, {5, 0, 0},
                        {6, 1, 0}, {6, 0, 2}}) {
    // The kernels are really executed, so a code whose instructions this host lacks has to be
    // skipped; calling them would end the process with an illegal instruction.
    if (!HostRunsX86Cpu(v.cpu))
      continue;
    SCOPED_TRACE("cpu " + std::to_string(v.cpu) + " precision " + std::to_string(v.precision) +
                 " mode " + std::to_string(v.mode));
    ProviderJit jit;
    RunServedOperations(jit, v, false);
  }
}

TEST(SleefLookup, ServedDoubleOperationsComputeTheirReferenceOnTheHost) {
  // A shorter list than for single precision: the portable routines, SSE4 in both the default and
  // the deterministic mode, and AVX2.
  for (HostVariant v : {HostVariant{0, 1, 0}, {4, 1, 0}, {4, 0, 2}, {6, 1, 0}}) {
    if (!HostRunsX86Cpu(v.cpu))
      continue;
    SCOPED_TRACE("cpu " + std::to_string(v.cpu));
    ProviderJit jit;
    RunServedOperations(jit, v, true);
  }
}

// Every served operation at every lane count, for every CPU code, precision and mode: the
// lookup serves it with a wrapper that LLVM's verifier accepts, taken from the instruction
// sets of that CPU code (or the portable routines).
TEST(SleefLookup, EveryCpuPrecisionAndModeGivesVerifiedWrappers) {
  // Nothing is compiled or executed here, so the AArch64 and WebAssembly settings can be checked
  // on an x86 host too.
  ProviderJit jit;
  llvm::LLVMContext &c = jit.llvm();
  // The name endings allowed for each CPU code, including older sets it may fall back to. An empty
  // set means that only portable routines are acceptable.
  const std::map<int, std::set<std::string>> sets = {
      {0, {}}, {1, {"sse2"}}, {2, {"sse4", "sse2"}}, {3, {"sse2"}}, {4, {"sse4", "sse2"}},
      {5, {"avx", "sse4", "sse2"}}, {6, {"avx2", "avx", "avx2128", "sse4", "sse2"}}, {7, {}},
      {8, {"neon"}}, {9, {"advsimd", "advsimdnofma"}}, {10, {"neon"}},
      {11, {"advsimd", "advsimdnofma"}}, {12, {"advsimd", "advsimdnofma"}}, {13, {}}};
  // Mode 2 appears with two platforms because platform 7 takes its deterministic routines without
  // the cinz_ prefix.
  for (int cpu = 0; cpu <= 13; ++cpu)
    for (int precision : {0, 1, 3})
      for (auto [mode, platform] : {std::pair{0, 2}, {2, 2}, {2, 7}, {3, 2}}) {
        llvm::Module *module = jit.NewModule("sweep");
        // All declarations are collected before the first lookup. Lookups add clones to the
        // module, and walking the module itself would visit those as well. The pointers stay good
        // because each declaration becomes its own wrapper.
        std::vector<llvm::Function *> declarations;
        for (bool isDouble : {false, true}) {
          llvm::Type *element = isDouble ? llvm::Type::getDoubleTy(c) : llvm::Type::getFloatTy(c);
          for (unsigned lanes : {0u, 2u, 3u, 4u, 5u, 8u, 16u})
            for (const MathCase &m : kMathCases) {
              std::vector<llvm::Type *> types(m.operands, Vec(element, lanes));
              declarations.push_back(Declare(*module, GetIntrinsicCodeByOperation(m.operation), types));
            }
        }
        const TargetMachineRecord record = Record(cpu, precision, mode, platform);
        for (llvm::Function *declaration : declarations) {
          // These three codes have an instruction for maxnum and minnum, so the lookup must
          // decline both. Codes 8 and 10 are also Arm but take the neon routine. The dots around
          // the operation make the match cover the whole word in the name.
          const bool aarch64Maxnum = (cpu == 9 || cpu == 11 || cpu == 12) &&
                                     (declaration->getName().contains(".maxnum.") ||
                                      declaration->getName().contains(".minnum."));
          const std::string label = declaration->getName().str() + " cpu " + std::to_string(cpu) +
                                    " precision " + std::to_string(precision) + " mode " +
                                    std::to_string(mode) + " platform " + std::to_string(platform);
          // Served and declined are both checked: a true result for maxnum on code 9 fails just as
          // a false one for cos does.
          ASSERT_EQ(LookupSleefFunction(*declaration, record, false), !aarch64Maxnum) << label;
          if (aarch64Maxnum)
            continue;
          // The routine's instruction set is one of the CPU code's, or it is portable.
          const std::string routine = RoutineOf(*declaration);
          // An ending can belong to several codes, so one match proves nothing by itself.
          // Sleef_cosf4_u10sse2 on CPU code 4 sets both flags, since code 1 lists sse2 too.
          bool fromCpu = false, fromAnother = false;
          for (const auto &[code, names] : sets)
            for (const std::string &set : names)
              if (llvm::StringRef(routine).ends_with(set))
                (code == cpu ? fromCpu : fromAnother) = true;
          // Passes when the ending is one of this code's, or when no code lists it, as with
          // Sleef_cosf_u10 or a purec name. An avx2 routine on CPU code 3 sets only the second
          // flag and fails.
          EXPECT_TRUE(fromCpu || !fromAnother) << label << ": " << routine;
          // Checked in both directions: the prefix must be present in mode 2 away from platform 7,
          // and absent in every other combination, mode 3 included.
          EXPECT_EQ(routine.find("cinz_") != std::string::npos, mode == 2 && platform != 7) << label << ": " << routine;
        }
        // Verified once per combination, after all its wrappers and clones are in place, so clones
        // shared between wrappers are covered too.
        ASSERT_EQ(VerifierText(*module), "") << "cpu " << cpu << " mode " << mode;
      }
}
