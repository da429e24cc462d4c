/*
 * Gives a math declaration a body that calls a routine of the SLEEF library, held as IR in a
 * shared module. LookupSleefFunction identifies the operation, builds a list of possible routine
 * names in order of preference and takes the first that the shared module has. That routine is
 * cloned once into the declaration's module, and the declaration becomes an always-inlined wrapper
 * around the clone. The operation code drives the choices along the way: whether the request is
 * declined and how the names are spelled.
 */
#include "intrinsics/sleef_lookup.h"

#include "codegen/target_machine.h"
#include "context/compiler_context.h"
#include "context/fatal_error.h"
#include "context/function_cloning.h"
#include "intrinsics/cpu_target.h"
#include "intrinsics/exact_floating_point.h"
#include "intrinsics/intrinsic_bodies.h"
#include "intrinsics/intrinsic_names.h"

#include <llvm/ADT/StringExtras.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Intrinsics.h>
#include <llvm/IR/Module.h>

#include <algorithm>
#include <initializer_list>

namespace zelto {
namespace {

// Selects the "Sleef_cinz_" names, except on kPlatformWasm, and rules out the "Sleef_fast" ones.
constexpr int kFloatModeDeterministic = 2;
// Puts the "_u10" routines before the "_u35" ones; with other values it is the reverse.
constexpr int kPrecisionHigh = 1;
constexpr int kPrecisionLowest = 3;
constexpr int kPlatformWasm = 7;

bool InList(uint32_t code, std::initializer_list<uint32_t> codes) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

bool IsHalf(llvm::Type *type) { return type->getScalarType()->isHalfTy(); }

// The LLVM intrinsics the lookup serves, by the name and code it asks under.
bool IdentifyLlvmIntrinsic(llvm::Intrinsic::ID id, std::string &operation, uint32_t &code) {
  struct Row {
    llvm::Intrinsic::ID id;
    const char *operation;
    uint32_t code;
  };
  // The operation is the spelling used in routine names, which is why maxnum and minnum appear as
  // fmax and fmin.
  static const Row kRows[] = {
      {llvm::Intrinsic::cos, "cos", kIntrinsicCos},
      {llvm::Intrinsic::exp, "exp", kIntrinsicExp},
      {llvm::Intrinsic::exp2, "exp2", kIntrinsicExp2},
      {llvm::Intrinsic::ldexp, "ldexp", kIntrinsicLdexp},
      {llvm::Intrinsic::log, "log", kIntrinsicLog},
      {llvm::Intrinsic::log10, "log10", kIntrinsicLog10},
      {llvm::Intrinsic::log2, "log2", kIntrinsicLog2},
      {llvm::Intrinsic::maxnum, "fmax", kIntrinsicMaxnum},
      {llvm::Intrinsic::minnum, "fmin", kIntrinsicMinnum},
      {llvm::Intrinsic::pow, "pow", kIntrinsicPow},
      {llvm::Intrinsic::sin, "sin", kIntrinsicSin},
  };
  for (const Row &row : kRows)
    if (row.id == id) {
      operation = row.operation;
      code = row.code;
      return true;
    }
  // The outputs are left as they were when no row matches.
  return false;
}

// Spells the operand type, widest form first. Vectors also list narrower forms and the scalar one
// as fallbacks: eight floats give f8, f4, f and two doubles give d2 and the empty suffix. An empty
// list means that the type is not supported.
std::vector<std::string> TypeSuffixes(llvm::Type *type, bool deterministic) {
  if (type->isDoubleTy())
    return {deterministic ? "d1" : ""};
  if (type->isFloatTy())
    return {deterministic ? "f1" : "f"};
  auto *vector = llvm::dyn_cast<llvm::VectorType>(type);
  if (!vector)
    return {};
  const unsigned lanes = vector->getElementCount().getKnownMinValue();
  std::vector<std::string> suffixes;
  if (vector->getElementType()->isFloatTy()) {
    // Lane counts between the sizes round up: five floats start with f8, three with f4.
    if (lanes > 4)
      suffixes.push_back("f8");
    suffixes.insert(suffixes.end(), {"f4", "f"});
  } else {
    // Vectors of any element other than float come here, so the caller must have turned away half
    // vectors.
    if (lanes > 2)
      suffixes.push_back("d4");
    suffixes.insert(suffixes.end(), {"d2", ""});
  }
  return suffixes;
}

// Lists the instruction sets usable on the cpu in order of preference, with the empty suffix last
// for routines that name none. Scalars depend on the mode only, not on the cpu.
std::vector<std::string> InstructionSetSuffixes(llvm::Type *type, uint32_t code, int32_t cpu,
                                                bool deterministic) {
  std::vector<std::string> suffixes;
  if (type->isVectorTy()) {
    switch (cpu) {
    case kCpuAvx2: suffixes = {"avx2", "avx", "avx2128", "sse4", "sse2"}; break;
    case kCpuAvx: suffixes = {"avx", "sse4", "sse2"}; break;
    case kCpuX86Sse4: case kCpuX64Sse4: suffixes = {"sse4", "sse2"}; break;
    case kCpuX86Sse2: case kCpuX64Sse2: suffixes = {"sse2"}; break;
    case kCpuArmv7a: case kCpuArmThumb2: suffixes = {"neon"}; break;
    case kCpuArmv8a: case kCpuArmv8aHalfFp: case kCpuArmv9a: suffixes = {"advsimd", "advsimdnofma"}; break;
    default: break;
    }
  } else if (deterministic) {
    // Other operations get their underscore from the accuracy suffix, as in "_u10purec";
    // unsuffixed scalars have none, so it is supplied here.
    suffixes.push_back(IsSleefUnsuffixed(code) ? "_purec" : "purec");
  }
  suffixes.push_back("");
  return suffixes;
}

// Both main accuracy classes are always listed, so precision changes only which is tried first.
// Unsuffixed vector routines get a bare underscore in place of the accuracy, which gives endings
// such as "f4_sse4".
std::vector<std::string> AccuracySuffixes(llvm::Type *type, uint32_t code, int32_t precision) {
  if (IsSleefUnsuffixed(code))
    return type->isVectorTy() ? std::vector<std::string>{"_", ""} : std::vector<std::string>{""};
  std::vector<std::string> suffixes = precision == kPrecisionHigh
                                          ? std::vector<std::string>{"_u10", "_u35"}
                                          : std::vector<std::string>{"_u35", "_u10"};
  // Some routines exist only at 0.5 ulp (cospi, sinpi) or 1.5 ulp (erfc): they are found
  // after every routine of the classes asked for.
  suffixes.insert(suffixes.end(), {"_u05", "_u15"});
  return suffixes;
}

// The clone of the routine in the declaration's module, made on first use.
llvm::Function *GetRoutineClone(llvm::Module &module, llvm::Function &routine,
                                const TargetMachineRecord &record) {
  // The name is the key for reuse: two declarations served by the same routine share one clone per
  // module.
  const std::string name = "zelto." + routine.getName().str();
  if (llvm::Function *existing = module.getFunction(name))
    return existing;
  // Internal linkage is valid only for a function with a body, so the cloning has to follow at
  // once.
  llvm::Function *clone = llvm::Function::Create(
      routine.getFunctionType(), llvm::GlobalValue::InternalLinkage,
      module.getDataLayout().getProgramAddressSpace(), name, &module);
  // The cloning reads nothing of the record.
  CloneFunctionInto(const_cast<TargetMachineRecord *>(&record), *clone, routine,
                    /*markTargetMeta=*/true);
  // The routine and the helpers cloned with it, which the cloning appended after it.
  for (auto it = clone->getIterator(); it != module.end(); ++it)
    if (!it->isDeclaration())
      MarkExactFloatingPoint(*it);
  return clone;
}

} // namespace

bool IsSleefDeclinedWhileFinalising(uint32_t code) {
  return InList(code, {2, 4, 6, 7, 10, 11, 15, 16, 17, 20, 25, 27, 29, 30, 31, 36, 38, 39, 54,
                       57, 68});
}

// These codes have no accuracy class in their routine names. The list overlaps the other two: 20,
// 54 and 57 are also declined while finalising, and 23 is also in the served list.
bool IsSleefUnsuffixed(uint32_t code) {
  return InList(code, {19, 20, 21, 23, 28, 41, 42, 43, 54, 57});
}

bool IsSleefServed(uint32_t code) {
  return InList(code, {3, 5, 8, 9, 12, 13, 14, 18, 22, 23, 24, 26, 37, 40});
}

// LLVM intrinsics are decided by the table alone. Other names are parsed, and the code must be in
// at least one of the three lists above. On failure code may already have been overwritten.
bool IdentifySleefOperation(const llvm::Function &declaration, std::string &operation,
                            uint32_t &code) {
  if (declaration.isIntrinsic())
    return IdentifyLlvmIntrinsic(declaration.getIntrinsicID(), operation, code);
  if (declaration.getName() == "ldexpf") {
    operation = "ldexp";
    code = kIntrinsicLdexp;
    return true;
  }
  llvm::StringRef parsed;
  code = ParseIntrinsicFunctionName(declaration, parsed);
  if (!IsSleefDeclinedWhileFinalising(code) && !IsSleefUnsuffixed(code) && !IsSleefServed(code))
    return false;
  operation = parsed.str();
  return true;
}

// For sin on four floats with an SSE4 cpu and high precision, when its code takes accuracy
// suffixes, the list starts with Sleef_sinf4_u10sse4, Sleef_sinf_u10sse4 and Sleef_sinf4_u10sse2.
std::vector<std::string> BuildSleefCandidateNames(const SleefCandidateRequest &request) {
  const bool deterministic = request.floatMode == kFloatModeDeterministic;
  const std::string prefix =
      deterministic && request.platform != kPlatformWasm ? "Sleef_cinz_" : "Sleef_";
  llvm::Type *type = request.firstParameter;
  const std::vector<std::string> types = TypeSuffixes(type, deterministic);
  const std::vector<std::string> sets =
      InstructionSetSuffixes(type, request.code, request.cpu, deterministic);
  const std::string operation = request.operation.str();

  std::vector<std::string> names;
  if (types.empty())
    return names;
  // The fast routines come before all others, which stay in the list for operations without a fast
  // form.
  if (request.floatPrecision == kPrecisionLowest && !deterministic)
    for (const std::string &set : sets)
      for (const std::string &suffix : types)
        names.push_back("Sleef_fast" + operation + suffix + "_u3500" + set);
  // The nesting sets the priority: accuracy first, then instruction set, then width. A scalar
  // routine of the preferred accuracy therefore wins over a wide one of the next class.
  for (const std::string &accuracy : AccuracySuffixes(type, request.code, request.floatPrecision))
    for (const std::string &set : sets)
      for (const std::string &suffix : types)
        names.push_back(prefix + operation + suffix + accuracy + set);
  return names;
}

// Returns true once the declaration has a body, and false when the request is declined. An
// operation that is accepted but has no routine under any candidate name is a fatal error instead.
bool LookupSleefFunction(llvm::Function &declaration, const TargetMachineRecord &record,
                         bool finalising) {
  std::string operation;
  uint32_t code = 0;
  // The first parameter's type picks the routine, so a declaration without parameters cannot be
  // served.
  if (declaration.arg_size() == 0 || !IdentifySleefOperation(declaration, operation, code))
    return false;
  if (finalising && IsSleefDeclinedWhileFinalising(code))
    return false;
  // AArch64 has its own maximum and minimum instructions.
  if ((code == kIntrinsicMaxnum || code == kIntrinsicMinnum) && IsAArch64TargetCpu(record.cpu))
    return false;
  llvm::Type *first = declaration.getArg(0)->getType();
  // Looks at the element type, so it stops half vectors too, which TypeSuffixes would otherwise
  // name as double.
  if (IsHalf(first))
    return false;

  // The shared module is requested only after all the checks that need nothing but the declaration
  // and the record.
  llvm::Module &shared = *LoadSharedModule(GetCompilerContext(declaration.getContext()));
  SleefCandidateRequest request;
  request.operation = operation;
  request.code = code;
  request.firstParameter = first;
  request.platform = record.platform;
  request.cpu = record.cpu;
  request.floatPrecision = record.floatPrecision;
  request.floatMode = record.floatMode;
  const std::vector<std::string> candidates = BuildSleefCandidateNames(request);
  llvm::Function *routine = nullptr;
  for (const std::string &name : candidates)
    if ((routine = shared.getFunction(name)))
      break;
  if (!routine)
    ReportFatalError("Unable to find sleef function `" + llvm::join(candidates, ", ") + "`");

  // A routine whose form the declaration cannot be adapted to is not called.
  if (!CanWrapSleefRoutine(declaration, code, *routine))
    return false;
  // A call cannot refer to a function of another module, hence the copy next to the declaration.
  llvm::Function *clone = GetRoutineClone(*declaration.getParent(), *routine, record);
  WriteSleefWrapper(declaration, code, *clone);
  MarkExactFloatingPoint(declaration);

  MakeProvidedBodyInternal(declaration);
  declaration.addFnAttr(llvm::Attribute::AlwaysInline);
  // The wrapper keeps strictfp only if the routine carries it as well.
  if (declaration.hasFnAttribute(llvm::Attribute::StrictFP) &&
      !routine->hasFnAttribute(llvm::Attribute::StrictFP))
    declaration.removeFnAttr(llvm::Attribute::StrictFP);
  // LLVM reserves the "llvm." prefix for intrinsics, which may not have a body, so llvm.sin.f32
  // becomes zelto.llvm.sin.f32. This has to follow the identification, which relies on the
  // intrinsic ID.
  if (declaration.getName().starts_with("llvm."))
    declaration.setName("zelto." + declaration.getName());
  return true;
}

} // namespace zelto
