/*
 * Builds the table that pairs scalar function names with the names of their fixed-width vector
 * variants. The constructor walks two lists of math functions; Name spells the scalar and the
 * vector name from the same entry, so the two differ only in their type suffixes. addRow copies
 * the names into storage owned by the object before MakeVectorFunctionDesc wraps them in an LLVM
 * description. The CPU code only decides whether the wide rows are added.
 */
#include "codegen/vector_function_mappings.h"

#include "intrinsics/cpu_target.h"
#include "intrinsics/intrinsic_names.h"

#include <llvm/ADT/Twine.h>
#include <llvm/Support/TypeSize.h>

#include <string>

namespace zelto {

namespace {

// A mapped scalar function: a system intrinsic ("zelto.intrinsic.<op>.<code>", one type
// suffix per parameter) or an LLVM intrinsic ("llvm.<op>", one type suffix).
struct MappedFunction {
  // Selects which of the next two fields holds a name source; the other is a filler that must not
  // be read.
  bool systemIntrinsic;
  IntrinsicCode code;   // system intrinsics
  const char *llvmName; // LLVM intrinsics
  // Sets the number of type suffixes of a system intrinsic and of "v" letters in the ABI prefix,
  // so it has to equal the real parameter count.
  unsigned parameterCount;
};

constexpr MappedFunction System(IntrinsicCode code, unsigned parameterCount) {
  return {true, code, nullptr, parameterCount};
}
constexpr MappedFunction Llvm(const char *name, unsigned parameterCount) {
  return {false, kIntrinsicNone, name, parameterCount};
}

const MappedFunction kPow = Llvm("llvm.pow", 2);
const MappedFunction kAtan2 = System(kIntrinsicAtan2, 2);
const MappedFunction kFmod = System(kIntrinsicFmod, 2);
const MappedFunction kTan = System(kIntrinsicTan, 1);
const MappedFunction kExp10 = System(kIntrinsicExp10, 1);
const MappedFunction kCosh = System(kIntrinsicCosh, 1);
const MappedFunction kSinh = System(kIntrinsicSinh, 1);
const MappedFunction kTanh = System(kIntrinsicTanh, 1);
const MappedFunction kAcos = System(kIntrinsicAcos, 1);
const MappedFunction kAsin = System(kIntrinsicAsin, 1);
const MappedFunction kAtan = System(kIntrinsicAtan, 1);
const MappedFunction kSqrt = Llvm("llvm.sqrt", 1);
const MappedFunction kSin = Llvm("llvm.sin", 1);
const MappedFunction kCos = Llvm("llvm.cos", 1);
const MappedFunction kExp = Llvm("llvm.exp", 1);
const MappedFunction kExp2 = Llvm("llvm.exp2", 1);
const MappedFunction kLog = Llvm("llvm.log", 1);
const MappedFunction kLog2 = Llvm("llvm.log2", 1);

// 2 and 4 lanes of f32 and 2 of f64, on every CPU.
const MappedFunction *const kNarrowOrder[] = {
    &kPow,  &kAtan2, &kFmod, &kTan, &kExp10, &kCosh, &kSinh, &kTanh, &kAcos,
    &kAsin, &kAtan,  &kSqrt, &kSin, &kCos,   &kExp,  &kExp2, &kLog,  &kLog2,
};
// 8 lanes of f32 and 4 of f64, on the AVX codes only.
const MappedFunction *const kWideOrder[] = {
    &kTan, &kExp10, &kCosh, &kSinh, &kTanh, &kAcos, &kAsin, &kAtan,  &kSqrt,
    &kSin, &kCos,   &kExp,  &kExp2, &kLog,  &kLog2, &kAtan2, &kFmod, &kPow,
};

constexpr const char kConditionalAbort[] = "morva.zelto.conditional.abort";
// Yields four "v" letters, so the 8-lane row gets the prefix "_ZGV_LLVM_N8vvvv".
constexpr unsigned kConditionalAbortParameters = 4;

// With type "v4f32", kPow gives "llvm.pow.v4f32" although it takes two parameters, while kAtan2
// ends in ".v4f32.v4f32".
std::string Name(const MappedFunction &function, llvm::StringRef type) {
  if (!function.systemIntrinsic)
    return (llvm::Twine(function.llvmName) + "." + type).str();
  // The result is dereferenced at once, so each code in the lists above needs an entry in the
  // intrinsic table.
  const IntrinsicInfo *info = GetIntrinsicInfo(function.code);
  std::string name = (llvm::Twine(kIntrinsicPrefix) + info->operation + "." +
                      llvm::Twine(static_cast<uint32_t>(function.code)))
                         .str();
  for (unsigned parameter = 0; parameter < function.parameterCount; ++parameter)
    name += ("." + type).str();
  return name;
}

} // namespace

llvm::VecDesc MakeVectorFunctionDesc(const VectorFunctionRow &row) {
  return llvm::VecDesc(row.scalarName, row.vectorName, llvm::ElementCount::getFixed(row.lanes),
                       /*Masked=*/false, row.vectorAbiPrefix, /*Conv=*/std::nullopt);
}

// The names passed in are mostly temporaries, while llvm::VecDesc keeps only references to its
// strings. All three strings are therefore saved first; without that the rows would dangle once
// the constructor's expressions end.
void VectorFunctionMappings::addRow(llvm::StringRef scalarName, llvm::StringRef vectorName,
                                    unsigned lanes, unsigned parameterCount) {
  // Four lanes and two parameters give "_ZGV_LLVM_N4vv": N marks an unmasked variant, and each v a
  // parameter passed as a vector.
  std::string prefix = "_ZGV_LLVM_N" + std::to_string(lanes) + std::string(parameterCount, 'v');
  rows.push_back(MakeVectorFunctionDesc(
      {strings.save(scalarName), strings.save(vectorName), lanes, strings.save(prefix)}));
}

VectorFunctionMappings::VectorFunctionMappings(int32_t cpu) {
  auto add = [this](const MappedFunction &function, llvm::StringRef scalarType,
                    llvm::StringRef vectorType, unsigned lanes) {
    addRow(Name(function, scalarType), Name(function, vectorType), lanes,
           function.parameterCount);
  };
  // The abort's variants carry the lane count as suffix instead of a type, so they bypass Name.
  // Both widths are added for every CPU code.
  addRow(kConditionalAbort, llvm::Twine(kConditionalAbort).concat(".4").str(), 4,
         kConditionalAbortParameters);
  addRow(kConditionalAbort, llvm::Twine(kConditionalAbort).concat(".8").str(), 8,
         kConditionalAbortParameters);
  for (const MappedFunction *function : kNarrowOrder) {
    add(*function, "f32", "v2f32", 2);
    add(*function, "f32", "v4f32", 4);
    add(*function, "f64", "v2f64", 2);
  }
  // The wide rows fill 256 bits, as 8 x 32 or 4 x 64. They add 18 x 2 = 36 rows to the 2 + 18 x 3
  // = 56 present on every CPU.
  if (cpu == kCpuAvx || cpu == kCpuAvx2) {
    for (const MappedFunction *function : kWideOrder) {
      add(*function, "f32", "v8f32", 8);
      add(*function, "f64", "v4f64", 4);
    }
  }
}

} // namespace zelto
