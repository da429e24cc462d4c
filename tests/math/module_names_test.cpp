// The single- and double-precision routines of the linked shared module, read with LLVM:
// every name the SLEEF lookup can request resolves to the routine its candidate lists are
// meant to find, and every routine has the signature and target attributes of its
// instruction set.
#include <gtest/gtest.h>

#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/InstrTypes.h>
#include <llvm/IR/Intrinsics.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/IRReader/IRReader.h>
#include <llvm/Support/SourceMgr.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "routine_table.h"

namespace {

struct Isa {
  std::string suffix; // "" for the unsuffixed scalar routines
  unsigned lanes;     // 1 for purec and unsuffixed
  bool cinz;          // has the deterministic variant
  enum { X86, AArch64, Arm, Portable } abi;
  std::vector<std::string> features; // expected in "target-features"
};
const std::vector<Isa> kIsasSp = {
    {"avx2", 8, false, Isa::X86, {"+avx2", "+fma"}},
    {"avx2128", 4, false, Isa::X86, {"+avx2", "+fma"}},
    {"avx", 8, true, Isa::X86, {"+avx"}},
    {"sse4", 4, true, Isa::X86, {"+sse4.1"}},
    {"sse2", 4, true, Isa::X86, {"+sse2"}},
    {"advsimd", 4, false, Isa::AArch64, {"+neon"}},
    {"advsimdnofma", 4, true, Isa::AArch64, {"+neon"}},
    {"neon", 4, true, Isa::Arm, {"+neon"}},
    {"purec", 1, true, Isa::Portable, {}},
    {"", 1, true, Isa::Portable, {}},
};
// ARMv7 Neon has no double vectors.
const std::vector<Isa> kIsasDp = {
    {"avx2", 4, false, Isa::X86, {"+avx2", "+fma"}},
    {"avx2128", 2, false, Isa::X86, {"+avx2", "+fma"}},
    {"avx", 4, true, Isa::X86, {"+avx"}},
    {"sse4", 2, true, Isa::X86, {"+sse4.1"}},
    {"sse2", 2, true, Isa::X86, {"+sse2"}},
    {"advsimd", 2, false, Isa::AArch64, {"+neon"}},
    {"advsimdnofma", 2, true, Isa::AArch64, {"+neon"}},
    {"purec", 1, true, Isa::Portable, {}},
    {"", 1, true, Isa::Portable, {}},
};

// One precision: its routine list, builds and type letter.
struct Precision {
  const Routine *routines;
  size_t count;
  const std::vector<Isa> *isas;
  bool dp;
  const char *letter() const { return dp ? "d" : "f"; }
  std::vector<Routine> list() const { return std::vector<Routine>(routines, routines + count); }
};
const Precision kSingle{kRoutines, sizeof kRoutines / sizeof kRoutines[0], &kIsasSp, false};
const Precision kDouble{kRoutinesDp, sizeof kRoutinesDp / sizeof kRoutinesDp[0], &kIsasDp, true};

std::string TypeSuffix(const Isa &isa, bool dp) {
  if (isa.suffix.empty()) return dp ? "" : "f";
  return (dp ? "d" : "f") + std::to_string(isa.lanes);
}
std::string RoutineName(const Routine &r, const Isa &isa, bool cinz, bool dp) {
  std::string n = std::string("Sleef_") + (cinz ? "cinz_" : "") + r.op + TypeSuffix(isa, dp);
  if (*r.acc) return n + "_" + r.acc + isa.suffix;
  return n + (isa.suffix.empty() ? "" : "_") + isa.suffix;
}

class SharedModuleTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    context = new llvm::LLVMContext;
    llvm::SMDiagnostic err;
    module = llvm::parseIRFile(ZM_SHARED_MODULE_BC, err, *context).release();
    ASSERT_NE(module, nullptr) << err.getMessage().str();
  }
  static void TearDownTestSuite() {
    delete module;
    delete context;
  }
  static llvm::LLVMContext *context;
  static llvm::Module *module;
};
llvm::LLVMContext *SharedModuleTest::context;
llvm::Module *SharedModuleTest::module;

// The lookup's candidate lists for one declaration (operation, element type, first-parameter
// lanes, CPU code, floating-point precision and mode, platform), in the order it tries them.
struct Request {
  std::string op;
  bool unsuffixed; // codes without an accuracy class
  bool dp;         // double elements
  unsigned lanes;  // 1: scalar
  int cpu, precision, mode, platform;
};
std::vector<std::string> Candidates(const Request &q) {
  bool det = q.mode == 2;
  std::string prefix = det && q.platform != 7 ? "Sleef_cinz_" : "Sleef_";
  std::vector<std::string> types;
  if (q.lanes == 1) types = {q.dp ? (det ? "d1" : "") : (det ? "f1" : "f")};
  else if (q.dp) {
    if (q.lanes > 2) types.push_back("d4");
    types.push_back("d2");
    types.push_back("");
  } else {
    if (q.lanes > 4) types.push_back("f8");
    types.push_back("f4");
    types.push_back("f");
  }
  std::vector<std::string> isas;
  if (q.lanes > 1) {
    switch (q.cpu) {
    case 6: isas = {"avx2", "avx", "avx2128", "sse4", "sse2"}; break;
    case 5: isas = {"avx", "sse4", "sse2"}; break;
    case 2: case 4: isas = {"sse4", "sse2"}; break;
    case 1: case 3: isas = {"sse2"}; break;
    case 8: case 10: isas = {"neon"}; break;
    case 9: case 11: case 12: isas = {"advsimd", "advsimdnofma"}; break;
    default: break;
    }
  } else if (det) {
    isas = {q.unsuffixed ? "_purec" : "purec"};
  }
  isas.push_back("");
  std::vector<std::string> accs;
  if (q.unsuffixed) accs = q.lanes > 1 ? std::vector<std::string>{"_", ""} : std::vector<std::string>{""};
  else accs = q.precision == 1 ? std::vector<std::string>{"_u10", "_u35"} : std::vector<std::string>{"_u35", "_u10"};
  std::vector<std::string> out;
  // The fast pass is tried for every operation; only sin, cos and pow have fast routines.
  if (q.precision == 3 && !det)
    for (auto &i : isas)
      for (auto &t : types) out.push_back("Sleef_fast" + q.op + t + "_u3500" + i);
  for (auto &a : accs)
    for (auto &i : isas)
      for (auto &t : types) out.push_back(prefix + q.op + t + a + i);
  return out;
}

// The routine each request should reach: the widest routine of the first instruction set of
// the CPU's list that has the operation, at the first accuracy class the operation has.
// Double vectors on ARMv7 reach the unsuffixed scalar routines.
std::string Expected(const Request &q, const std::set<std::string> &accsOfOp) {
  if (accsOfOp.empty()) return "";
  bool det = q.mode == 2, cinz = det && q.platform != 7;
  std::string prefix = cinz ? "Sleef_cinz_" : "Sleef_";
  std::string isa, type;
  const char *t = q.dp ? "d" : "f";
  if (q.lanes == 1) {
    isa = det ? "purec" : "";
    type = det ? std::string(t) + "1" : (q.dp ? "" : "f");
  } else {
    bool wide = q.lanes > (q.dp ? 2u : 4u);
    switch (q.cpu) {
    case 6: isa = cinz ? (wide ? "avx" : "sse4") : (wide ? "avx2" : "avx2128"); break;
    case 5: isa = wide ? "avx" : "sse4"; break;
    case 2: case 4: isa = "sse4"; break;
    case 1: case 3: isa = "sse2"; break;
    case 8: case 10: isa = q.dp ? "" : "neon"; break;
    case 9: case 11: case 12: isa = cinz ? "advsimdnofma" : "advsimd"; break;
    default: isa = ""; break;
    }
    if (isa.empty()) type = q.dp ? "" : "f";
    else type = std::string(t) + ((isa == "avx" || isa == "avx2") ? (q.dp ? "4" : "8") : (q.dp ? "2" : "4"));
  }
  if (q.precision == 3 && !det && !q.dp && (q.op == "sin" || q.op == "cos" || q.op == "pow"))
    return "Sleef_fast" + q.op + type + "_u3500" + isa;
  if (q.unsuffixed) return prefix + q.op + type + (isa.empty() ? "" : "_" + isa);
  std::string acc = q.precision == 1 ? (accsOfOp.count("u10") ? "u10" : "u35")
                                     : (accsOfOp.count("u35") ? "u35" : "u10");
  return prefix + q.op + type + "_" + acc + isa;
}

TEST_F(SharedModuleTest, EveryRequestableNameResolvesToItsRoutine) {
  // Operation names the lookup builds: zelto.intrinsic operations of its code sets and the
  // LLVM intrinsics of its table. llvm.maxnum and llvm.minnum ask for
  // "fmax" and "fmin"; the coded forms ask under their own names "maxnum" and "minnum",
  // which reach the lookup whenever the provider is asked with the finalising flag clear.
  const std::set<std::string> unsuffixed = {"fdim", "fmod", "frfrexp", "ldexp", "nextafter",
                                            "expfrexp", "ilogb", "modf", "fmax", "fmin",
                                            "maxnum", "minnum"};
  const std::vector<std::string> ops = {
      "acos", "asin", "atan2", "atan", "cos", "cosh", "exp10", "exp2", "exp", "fmod", "log10",
      "log", "pow", "sin", "sincos", "sinh", "tan", "tanh", "log2", "fdim", "frfrexp", "ldexp",
      "nextafter", "expfrexp", "ilogb", "modf", "fmax", "fmin", "maxnum", "minnum", "acosh", "asinh", "atanh",
      "cbrt", "erf", "expm1", "hypot", "lgamma", "log1p", "tgamma"};
  size_t checked = 0;
  for (const Precision *p : {&kSingle, &kDouble}) {
    std::map<std::string, std::set<std::string>> accs;
    for (auto &r : p->list()) accs[r.op].insert(r.acc);
    // every operation the lookup can ask for exists in both precisions
    for (auto &op : ops)
      if (op != "maxnum" && op != "minnum") EXPECT_TRUE(accs.count(op)) << p->letter() << " " << op;
    for (auto &op : ops)
      for (unsigned lanes : {1u, 2u, 3u, 4u, 8u, 16u})
        for (int cpu = 0; cpu <= 13; cpu++)
          for (int precision : {0, 1, 3})
            for (auto [mode, platform] : {std::pair{0, 0}, {2, 0}, {2, 7}, {3, 0}}) {
              Request q{op, unsuffixed.count(op) > 0, p->dp, lanes, cpu, precision, mode, platform};
              std::string found;
              for (auto &c : Candidates(q))
                if (module->getFunction(c)) { found = c; break; }
              // maxnum and minnum are fmax and fmin under the coded names
              std::string listed = op == "maxnum" ? "fmax" : (op == "minnum" ? "fmin" : op);
              std::string want = Expected(q, accs[listed]);
              ASSERT_EQ(found, want) << p->letter() << " " << op << " lanes " << lanes << " cpu " << cpu
                                     << " precision " << precision << " mode " << mode << " platform " << platform;
              checked++;
            }
  }
  EXPECT_GT(checked, 20000u);
}

TEST_F(SharedModuleTest, OperationsHeldOnlyAtOtherClassesAreNotRequestable) {
  // cospi and sinpi exist at 0.5 ulp and erfc at 1.5 ulp, which the lookup's lists never name.
  for (bool dp : {false, true})
    for (const char *op : {"cospi", "sinpi", "erfc"}) {
      Request q{op, false, dp, 4, 4, 1, 0, 0};
      for (auto &c : Candidates(q)) EXPECT_EQ(module->getFunction(c), nullptr) << c;
    }
  for (const char *name : {"Sleef_cospif4_u05sse4", "Sleef_erfcf8_u15avx2"})
    EXPECT_NE(module->getFunction(name), nullptr) << name;
}

// The type each routine has in the calling convention of its instruction set. Integer
// vectors hold one 32-bit lane per element: x86 passes them in a 128-bit or 256-bit integer
// register (<2 x i64>, <4 x i64>; doubles always 128 bits), AArch64 as 32-bit lanes.
llvm::FunctionType *ExpectedType(llvm::LLVMContext &c, const Isa &isa, Shape shape, bool purec, bool dp) {
  llvm::Type *f = dp ? llvm::Type::getDoubleTy(c) : llvm::Type::getFloatTy(c), *i32 = llvm::Type::getInt32Ty(c),
             *i64 = llvm::Type::getInt64Ty(c), *ptr = llvm::PointerType::getUnqual(c);
  llvm::Type *v = isa.lanes == 1 ? f : llvm::FixedVectorType::get(f, isa.lanes);
  unsigned x86IntLanes = dp ? 2 : isa.lanes / 2;
  llvm::Type *iv = isa.lanes == 1 ? i32
                   : isa.abi == Isa::X86 ? (llvm::Type *)llvm::FixedVectorType::get(i64, x86IntLanes)
                                         : llvm::FixedVectorType::get(i32, isa.lanes);
  llvm::Type *exp = isa.lanes == 1 ? (purec && !dp ? i64 : i32) : iv;
  switch (shape) {
  case F_F: return llvm::FunctionType::get(v, {v}, false);
  case F_FF: return llvm::FunctionType::get(v, {v, v}, false);
  case F_FFF: return llvm::FunctionType::get(v, {v, v, v}, false);
  case I_F: return llvm::FunctionType::get(iv, {v}, false);
  case F_FI: return llvm::FunctionType::get(v, {v, exp}, false);
  case PAIR_F:
    if (isa.lanes == 1 && dp) return llvm::FunctionType::get(llvm::StructType::get(c, {f, f}), {f}, false);
    if (isa.lanes == 1) return llvm::FunctionType::get(llvm::FixedVectorType::get(f, 2), {f}, false);
    if (isa.abi == Isa::X86) return llvm::FunctionType::get(llvm::Type::getVoidTy(c), {ptr, v}, false);
    return llvm::FunctionType::get(llvm::StructType::get(c, {v, v}), {v}, false);
  }
  return nullptr;
}

TEST_F(SharedModuleTest, EveryRoutineHasTheSignatureAndTargetOfItsInstructionSet) {
  for (const Precision *p : {&kSingle, &kDouble}) {
    size_t count = 0, builds = 0;
    for (auto &isa : *p->isas)
      for (bool cinz : {false, true}) {
      if (cinz && !isa.cinz) continue;
      builds++;
      for (auto &r : p->list()) {
        std::string name = RoutineName(r, isa, cinz, p->dp);
        llvm::Function *fn = module->getFunction(name);
        ASSERT_NE(fn, nullptr) << name;
        EXPECT_FALSE(fn->isDeclaration()) << name;
        EXPECT_TRUE(fn->hasExternalLinkage()) << name;
        llvm::FunctionType *want = ExpectedType(*context, isa, r.shape, isa.suffix == "purec", p->dp);
        llvm::FunctionType *got = fn->getFunctionType();
        if (auto *st = llvm::dyn_cast<llvm::StructType>(got->getReturnType())) {
          // clang names the pair type; its members are what the lookup reads
          auto *ws = llvm::cast<llvm::StructType>(want->getReturnType());
          EXPECT_EQ(st->elements(), ws->elements()) << name;
          EXPECT_EQ(got->params(), want->params()) << name;
        } else {
          EXPECT_EQ(got, want) << name;
        }
        if (r.shape == PAIR_F && isa.abi == Isa::X86) EXPECT_TRUE(fn->hasParamAttribute(0, llvm::Attribute::StructRet)) << name;
        std::string features = fn->getFnAttribute("target-features").getValueAsString().str();
        for (auto &feat : isa.features) EXPECT_NE(features.find(feat), std::string::npos) << name << " " << features;
        if (isa.abi == Isa::Portable) {
          EXPECT_FALSE(fn->hasFnAttribute("target-features")) << name;
          EXPECT_FALSE(fn->hasFnAttribute("target-cpu")) << name;
        }
        if (isa.suffix == "advsimdnofma" || isa.suffix == "neon" || cinz) EXPECT_EQ(features.find("+fma"), std::string::npos) << name;
        count++;
      }
    }
    EXPECT_EQ(builds, p->dp ? 15u : 17u);
    EXPECT_EQ(count, builds * p->count);
  }
}

TEST_F(SharedModuleTest, MaxnumAndMinnumAreFmaxAndFminUnderTheCodedNames) {
  const Routine fmax{"fmax", "", F_FF}, maxnum{"maxnum", "", F_FF};
  const Routine fmin{"fmin", "", F_FF}, minnum{"minnum", "", F_FF};
  for (const Precision *p : {&kSingle, &kDouble})
  for (auto &isa : *p->isas)
    for (bool cinz : {false, true}) {
      if (cinz && !isa.cinz) continue;
      for (auto [coded, plain] : {std::pair{&maxnum, &fmax}, {&minnum, &fmin}}) {
        llvm::Function *a = module->getFunction(RoutineName(*coded, isa, cinz, p->dp));
        llvm::Function *b = module->getFunction(RoutineName(*plain, isa, cinz, p->dp));
        ASSERT_NE(a, nullptr) << RoutineName(*coded, isa, cinz, p->dp);
        ASSERT_NE(b, nullptr) << RoutineName(*plain, isa, cinz, p->dp);
        EXPECT_FALSE(a->isDeclaration());
        EXPECT_EQ(a->getFunctionType(), b->getFunctionType()) << a->getName().str();
        EXPECT_EQ(a->getFnAttribute("target-features").getValueAsString(),
                  b->getFnAttribute("target-features").getValueAsString());
      }
    }
}

TEST_F(SharedModuleTest, RefersToNoExternalSymbolButTheListedOnes) {
  const std::set<std::string> allowed = {"sqrt", "sqrtf", "getauxval"};
  for (auto &fn : *module)
    if (fn.isDeclaration() && !fn.isIntrinsic()) EXPECT_TRUE(allowed.count(fn.getName().str())) << fn.getName().str();
  for (auto &g : module->globals())
    if (g.isDeclaration()) ADD_FAILURE() << "external global " << g.getName().str();
  for (const char *name : {"rempitabsp", "rempitabdp"}) {
    llvm::GlobalVariable *table = module->getGlobalVariable(name, true);
    ASSERT_NE(table, nullptr) << name;
    EXPECT_TRUE(table->isConstant()) << name;
    EXPECT_FALSE(table->isDeclaration()) << name;
  }
}

// The lookup also serves these LLVM intrinsics with the module's routines: a routine calling
// one would be redirected to a routine (often itself) once cloned into a module.
TEST_F(SharedModuleTest, CallsNoIntrinsicTheLookupServes) {
  const std::set<llvm::Intrinsic::ID> served = {
      llvm::Intrinsic::cos,    llvm::Intrinsic::exp,    llvm::Intrinsic::exp2,
      llvm::Intrinsic::ldexp,  llvm::Intrinsic::log,    llvm::Intrinsic::log10,
      llvm::Intrinsic::log2,   llvm::Intrinsic::maxnum, llvm::Intrinsic::minnum,
      llvm::Intrinsic::pow,    llvm::Intrinsic::sin};
  for (auto &fn : *module)
    if (fn.isIntrinsic() && served.count(fn.getIntrinsicID()))
      for (llvm::User *user : fn.users())
        if (auto *call = llvm::dyn_cast<llvm::CallBase>(user))
          ADD_FAILURE() << call->getFunction()->getName().str() << " calls " << fn.getName().str();
}

} // namespace
