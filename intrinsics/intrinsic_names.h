// Names of the system's intrinsic declarations: "zelto.intrinsic.<op>.<code>" followed by
// one ".<mangled type>" per parameter; the operation codes; get-or-insert of (tagged)
// declarations; and the reader of such names.
#pragma once

#include <llvm/ADT/ArrayRef.h>
#include <llvm/ADT/StringRef.h>

#include <cstdint>
#include <string>

namespace llvm {
class Function;
class FunctionType;
class Module;
class Type;
} // namespace llvm

namespace zelto {

inline constexpr const char kIntrinsicPrefix[] = "zelto.intrinsic.";
inline constexpr size_t kIntrinsicPrefixLength = sizeof(kIntrinsicPrefix) - 1;

// Operation codes; 0 means the name is not an intrinsic name.
enum IntrinsicCode : uint32_t {
  kIntrinsicNone = 0,
  kIntrinsicDot = 1, kIntrinsicAcos = 2, kIntrinsicAcosh = 3, kIntrinsicAsin = 4,
  kIntrinsicAsinh = 5, kIntrinsicAtan2 = 6, kIntrinsicAtan = 7, kIntrinsicAtanh = 8,
  kIntrinsicCbrt = 9, kIntrinsicCos = 10, kIntrinsicCosh = 11, kIntrinsicCospi = 12,
  kIntrinsicErfc = 13, kIntrinsicErf = 14, kIntrinsicExp10 = 15, kIntrinsicExp2 = 16,
  kIntrinsicExp = 17, kIntrinsicExpm1 = 18, kIntrinsicFdim = 19, kIntrinsicFmod = 20,
  kIntrinsicFrfrexp = 21, kIntrinsicHypot = 22, kIntrinsicLdexp = 23, kIntrinsicLgamma = 24,
  kIntrinsicLog10 = 25, kIntrinsicLog1p = 26, kIntrinsicLog = 27, kIntrinsicNextafter = 28,
  kIntrinsicPow = 29, kIntrinsicSin = 30, kIntrinsicSincos = 31, kIntrinsicCompress = 32,
  kIntrinsicPopcount = 33, kIntrinsicLzcnt = 34, kIntrinsicTzcnt = 35, kIntrinsicSinh = 36,
  kIntrinsicSinpi = 37, kIntrinsicTan = 38, kIntrinsicTanh = 39, kIntrinsicTgamma = 40,
  kIntrinsicExpfrexp = 41, kIntrinsicIlogb = 42, kIntrinsicModf = 43, kIntrinsicSqrt = 44,
  kIntrinsicFma = 45, kIntrinsicFloor = 46, kIntrinsicCeil = 47, kIntrinsicTrunc = 48,
  kIntrinsicRound = 49, kIntrinsicRint = 50, kIntrinsicCopysign = 51, kIntrinsicSign = 52,
  kIntrinsicMax = 53, kIntrinsicMaxnum = 54, kIntrinsicMaxUnsigned = 55, kIntrinsicMin = 56,
  kIntrinsicMinnum = 57, kIntrinsicMinUnsigned = 58, kIntrinsicAbs = 59, kIntrinsicCmax = 60,
  kIntrinsicCmaxUnsigned = 61, kIntrinsicCmin = 62, kIntrinsicCminUnsigned = 63,
  kIntrinsicCsum = 64, kIntrinsicBitmask = 65, kIntrinsicAny = 66, kIntrinsicAll = 67,
  kIntrinsicLog2 = 68, kIntrinsicMad = 69,
};
inline constexpr uint32_t kLastIntrinsicCode = 69;

// The declaration's result type, relative to its parameters.
enum class IntrinsicResult : uint8_t {
  First,   // type of the first parameter
  Element, // element type of the first parameter when a vector, else its type
  Int32,
  Void,
};
// The memory effect given to the declaration.
enum class IntrinsicMemory : uint8_t {
  None,            // does not access memory
  WritesArgMemory, // writes argument memory only
  Unset,           // may read and write any memory
};

struct IntrinsicInfo {
  IntrinsicCode code;
  const char *operation; // exactly as written in names
  uint8_t parameterCount;
  IntrinsicResult result;
  IntrinsicMemory memory;
  bool hasInterfaceFunction; // false for codes without a zelto_Intrinsic_ function
};

// The row of a code 1 to 69; null for any other value.
const IntrinsicInfo *GetIntrinsicInfo(uint32_t code);
// The code of an operation name ("sqrt" -> 44), kIntrinsicNone when unknown.
IntrinsicCode GetIntrinsicCodeByOperation(llvm::StringRef operation);
// The result type the table gives a declaration with these parameter types (at least one).
llvm::Type *GetIntrinsicResultType(const IntrinsicInfo &info,
                                   llvm::ArrayRef<llvm::Type *> parameterTypes);

std::string MangleIntrinsicType(llvm::Type *type);
// base is "zelto.intrinsic." followed by the operation.
std::string MakeIntrinsicName(llvm::StringRef base, uint32_t code,
                              llvm::Type *const *parameterTypes, size_t count);

// Get-or-insert of a declaration. With tag set, an existing function of that name is
// returned as it is; a new declaration gets the empty "morva.zelto.target.meta" tag. With
// tag clear, llvm::Module::getOrInsertFunction untagged. The name must not belong to a
// global that is not a function.
llvm::Function *GetOrInsertTaggedFunction(llvm::Module &module, llvm::StringRef name,
                                          llvm::FunctionType *type, bool tag);

// GetOrInsertTaggedFunction with the tag set, for a call of exactly this type: a function the
// module already has under the name (a front end may have declared it itself) must have
// that type, else the call and the body given to it later would disagree. A mismatch is a
// fatal error naming the function and both types.
llvm::Function *GetOrInsertTypedIntrinsic(llvm::Module &module, llvm::StringRef name,
                                          llvm::FunctionType *type);

// Reads an intrinsic name: returns its code (0 when not an intrinsic name) and sets
// operation to the operation's text, a view into name.
uint32_t ParseIntrinsicName(llvm::StringRef name, llvm::StringRef &operation);
uint32_t ParseIntrinsicFunctionName(const llvm::Function &function, llvm::StringRef &operation);

} // namespace zelto
