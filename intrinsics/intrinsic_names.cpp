/*
 * Keeps one table of coded operations and turns a code, an operation or a list of parameter types
 * into the pieces of an intrinsic declaration. The table serves lookups in both directions, by
 * code and by operation text, and a row then decides the result type for given parameters. A full
 * name is the base, the code and one mangled type per parameter, joined by dots. The parser takes
 * back the operation and the code but not the types. Declarations are found or created by name in
 * the module, which is the only state changed here.
 */
#include "intrinsics/intrinsic_names.h"

#include "context/fatal_error.h"
#include "intrinsics/cpu_target.h"

#include <llvm/ADT/StringExtras.h>
#include <llvm/CodeGen/ValueTypes.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/raw_ostream.h>

namespace zelto {
namespace {

using R = IntrinsicResult;
using Mem = IntrinsicMemory;

// Indexed by code - 1.
const IntrinsicInfo kIntrinsicTable[kLastIntrinsicCode] = {
    {kIntrinsicDot, "dot", 2, R::Element, Mem::None, true},
    {kIntrinsicAcos, "acos", 1, R::First, Mem::None, true},
    {kIntrinsicAcosh, "acosh", 1, R::First, Mem::None, true},
    {kIntrinsicAsin, "asin", 1, R::First, Mem::None, true},
    {kIntrinsicAsinh, "asinh", 1, R::First, Mem::None, true},
    {kIntrinsicAtan2, "atan2", 2, R::First, Mem::None, true},
    {kIntrinsicAtan, "atan", 1, R::First, Mem::None, true},
    {kIntrinsicAtanh, "atanh", 1, R::First, Mem::None, true},
    {kIntrinsicCbrt, "cbrt", 1, R::First, Mem::None, true},
    {kIntrinsicCos, "cos", 1, R::First, Mem::None, true},
    {kIntrinsicCosh, "cosh", 1, R::First, Mem::None, true},
    {kIntrinsicCospi, "cospi", 1, R::First, Mem::None, true},
    {kIntrinsicErfc, "erfc", 1, R::First, Mem::None, true},
    {kIntrinsicErf, "erf", 1, R::First, Mem::None, true},
    {kIntrinsicExp10, "exp10", 1, R::First, Mem::None, true},
    {kIntrinsicExp2, "exp2", 1, R::First, Mem::None, true},
    {kIntrinsicExp, "exp", 1, R::First, Mem::None, true},
    {kIntrinsicExpm1, "expm1", 1, R::First, Mem::None, true},
    {kIntrinsicFdim, "fdim", 2, R::First, Mem::None, true},
    {kIntrinsicFmod, "fmod", 2, R::First, Mem::None, true},
    {kIntrinsicFrfrexp, "frfrexp", 1, R::First, Mem::None, true},
    {kIntrinsicHypot, "hypot", 2, R::First, Mem::None, true},
    {kIntrinsicLdexp, "ldexp", 2, R::First, Mem::None, true},
    {kIntrinsicLgamma, "lgamma", 1, R::First, Mem::None, true},
    {kIntrinsicLog10, "log10", 1, R::First, Mem::None, true},
    {kIntrinsicLog1p, "log1p", 1, R::First, Mem::None, true},
    {kIntrinsicLog, "log", 1, R::First, Mem::None, true},
    {kIntrinsicNextafter, "nextafter", 2, R::First, Mem::None, true},
    {kIntrinsicPow, "pow", 2, R::First, Mem::None, true},
    {kIntrinsicSin, "sin", 1, R::First, Mem::None, true},
    {kIntrinsicSincos, "sincos", 3, R::Void, Mem::WritesArgMemory, true},
    {kIntrinsicCompress, "compress", 3, R::Int32, Mem::Unset, true},
    {kIntrinsicPopcount, "popcount", 1, R::First, Mem::None, true},
    {kIntrinsicLzcnt, "lzcnt", 1, R::First, Mem::None, true},
    {kIntrinsicTzcnt, "tzcnt", 1, R::First, Mem::None, true},
    {kIntrinsicSinh, "sinh", 1, R::First, Mem::None, true},
    {kIntrinsicSinpi, "sinpi", 1, R::First, Mem::None, true},
    {kIntrinsicTan, "tan", 1, R::First, Mem::None, true},
    {kIntrinsicTanh, "tanh", 1, R::First, Mem::None, true},
    {kIntrinsicTgamma, "tgamma", 1, R::First, Mem::None, true},
    {kIntrinsicExpfrexp, "expfrexp", 1, R::First, Mem::None, false},
    {kIntrinsicIlogb, "ilogb", 1, R::Int32, Mem::None, true},
    {kIntrinsicModf, "modf", 2, R::First, Mem::None, false},
    {kIntrinsicSqrt, "sqrt", 1, R::First, Mem::None, true},
    {kIntrinsicFma, "fma", 3, R::First, Mem::None, true},
    {kIntrinsicFloor, "floor", 1, R::First, Mem::None, true},
    {kIntrinsicCeil, "ceil", 1, R::First, Mem::None, true},
    {kIntrinsicTrunc, "trunc", 1, R::First, Mem::None, true},
    {kIntrinsicRound, "round", 1, R::First, Mem::None, true},
    {kIntrinsicRint, "rint", 1, R::First, Mem::None, true},
    {kIntrinsicCopysign, "copysign", 2, R::First, Mem::None, true},
    {kIntrinsicSign, "sign", 1, R::First, Mem::None, true},
    {kIntrinsicMax, "max", 2, R::First, Mem::None, true},
    {kIntrinsicMaxnum, "maxnum", 2, R::First, Mem::None, true},
    {kIntrinsicMaxUnsigned, "maxUnsigned", 2, R::First, Mem::None, true},
    {kIntrinsicMin, "min", 2, R::First, Mem::None, true},
    {kIntrinsicMinnum, "minnum", 2, R::First, Mem::None, true},
    {kIntrinsicMinUnsigned, "minUnsigned", 2, R::First, Mem::None, true},
    {kIntrinsicAbs, "abs", 1, R::First, Mem::None, true},
    {kIntrinsicCmax, "cmax", 1, R::Element, Mem::None, true},
    {kIntrinsicCmaxUnsigned, "cmaxUnsigned", 1, R::Element, Mem::None, true},
    {kIntrinsicCmin, "cmin", 1, R::Element, Mem::None, true},
    {kIntrinsicCminUnsigned, "cminUnsigned", 1, R::Element, Mem::None, true},
    {kIntrinsicCsum, "csum", 1, R::Element, Mem::None, true},
    {kIntrinsicBitmask, "bitmask", 1, R::Int32, Mem::None, true},
    {kIntrinsicAny, "any", 1, R::Int32, Mem::None, true},
    {kIntrinsicAll, "all", 1, R::Int32, Mem::None, true},
    {kIntrinsicLog2, "log2", 1, R::First, Mem::None, true},
    {kIntrinsicMad, "mad", 3, R::First, Mem::None, true},
};

// Appends to the caller's string, so nested types are written in place by recursion. Arrays and
// vectors put their count before the element: [4 x float] gives a4f32 and <4 x float> gives v4f32.
// Structs and function types can hold several types, so they end in a closing letter that marks
// where the nested list stops.
void AppendMangledType(std::string &out, llvm::Type *type) {
  if (auto *pointer = llvm::dyn_cast<llvm::PointerType>(type)) {
    out += "ptr";
    // The address space is part of the text, so pointers into different spaces give different
    // names: ptr0 and ptr1. The pointee is not written, as LLVM's opaque pointers carry none.
    out += llvm::utostr(pointer->getAddressSpace());
  } else if (auto *array = llvm::dyn_cast<llvm::ArrayType>(type)) {
    out += "a";
    out += llvm::utostr(array->getNumElements());
    AppendMangledType(out, array->getElementType());
  } else if (auto *structure = llvm::dyn_cast<llvm::StructType>(type)) {
    // A literal struct has no name, so its members are spelled out: {i32, float} gives sl_i32f32s.
    // An identified struct is written by name alone and its members are not visited.
    if (structure->isLiteral()) {
      out += "sl_";
      for (llvm::Type *member : structure->elements())
        AppendMangledType(out, member);
    } else {
      out += "s_";
      out += structure->getName();
    }
    out += "s";
  } else if (auto *function = llvm::dyn_cast<llvm::FunctionType>(type)) {
    out += "f_";
    // The return type comes first, then the parameters in order: a function taking float and
    // returning i32 gives f_i32f32f.
    AppendMangledType(out, function->getReturnType());
    for (llvm::Type *parameter : function->params())
      AppendMangledType(out, parameter);
    if (function->isVarArg())
      out += "vararg";
    out += "f";
  } else if (auto *vector = llvm::dyn_cast<llvm::VectorType>(type)) {
    // Scalable vectors are written like fixed ones, by their minimum lane count.
    out += "v";
    out += llvm::utostr(vector->getElementCount().getKnownMinValue());
    AppendMangledType(out, vector->getElementType());
  } else {
    // Types without a value type (labels, metadata, tokens) map to LLVM's "Other" rather
    // than stopping in getEVT.
    out += llvm::EVT::getEVT(type, /*HandleUnknown=*/true).getEVTString();
  }
}

} // namespace

// Both bounds are tested before the subtraction, because code 0 would wrap to a huge index. Code
// 44 reads row 43, so the rows must stay in code order without gaps. The pointer refers to the
// static table and is not to be freed.
const IntrinsicInfo *GetIntrinsicInfo(uint32_t code) {
  if (code == kIntrinsicNone || code > kLastIntrinsicCode)
    return nullptr;
  return &kIntrinsicTable[code - 1];
}

// Scans the table from the start and compares the whole text, case included, so "Sqrt" or
// "sqrt.44" finds nothing.
IntrinsicCode GetIntrinsicCodeByOperation(llvm::StringRef operation) {
  for (const IntrinsicInfo &info : kIntrinsicTable)
    if (operation == info.operation)
      return info.code;
  return kIntrinsicNone;
}

// The list must not be empty, even for the Int32 and Void results, since the first parameter also
// supplies the LLVM context.
llvm::Type *GetIntrinsicResultType(const IntrinsicInfo &info,
                                   llvm::ArrayRef<llvm::Type *> parameterTypes) {
  llvm::Type *first = parameterTypes.front();
  switch (info.result) {
  case IntrinsicResult::First:
    return first;
  case IntrinsicResult::Element:
    // A scalar is its own scalar type, so dot on <4 x float> and dot on float both give float.
    return first->getScalarType();
  case IntrinsicResult::Int32:
    return llvm::Type::getInt32Ty(first->getContext());
  case IntrinsicResult::Void:
    return llvm::Type::getVoidTy(first->getContext());
  }
  return first;
}

std::string MangleIntrinsicType(llvm::Type *type) {
  std::string out;
  AppendMangledType(out, type);
  return out;
}

// The base is expected to hold the prefix already. With base "zelto.intrinsic.sqrt", code 44 and
// one <4 x float> parameter the name is "zelto.intrinsic.sqrt.44.v4f32"; with a count of 0 it ends
// after the code. Changing this layout means changing ParseIntrinsicName as well, which relies on
// the code being the second dotted field after the prefix.
std::string MakeIntrinsicName(llvm::StringRef base, uint32_t code,
                              llvm::Type *const *parameterTypes, size_t count) {
  std::string name = base.str();
  name += ".";
  name += llvm::utostr(code);
  for (size_t i = 0; i < count; ++i) {
    name += ".";
    AppendMangledType(name, parameterTypes[i]);
  }
  return name;
}

// The type is used only when the function is created. A function that already exists under the
// name is returned even if its type differs, whatever the tag, so callers that need an exact type
// go through GetOrInsertTypedIntrinsic.
llvm::Function *GetOrInsertTaggedFunction(llvm::Module &module, llvm::StringRef name,
                                          llvm::FunctionType *type, bool tag) {
  if (tag) {
    // An existing function keeps its type and its tags.
    if (llvm::Function *existing = module.getFunction(name))
      return existing;
  }
  llvm::FunctionCallee callee = module.getOrInsertFunction(name, type);
  // getOrInsertFunction hands back whatever global holds the name, so a variable or alias shows up
  // here as a failed cast. The tagged path gets here too in that case, because getFunction answers
  // null for a global that is not a function.
  auto *function = llvm::dyn_cast<llvm::Function>(callee.getCallee());
  if (!function)
    ReportFatalError("Function name is taken by a global that is not a function: " + name);
  // With tag set, an existing function has already been returned above, so only a newly created
  // one is tagged.
  if (tag)
    TagFunctionWithTargetMeta(*function);
  return function;
}

llvm::Function *GetOrInsertTypedIntrinsic(llvm::Module &module, llvm::StringRef name,
                                          llvm::FunctionType *type) {
  llvm::Function *function = GetOrInsertTaggedFunction(module, name, type, true);
  // LLVM keeps one object per distinct function type in a context, so comparing pointers compares
  // the types themselves.
  if (function->getFunctionType() != type) {
    std::string declared, needed;
    llvm::raw_string_ostream declaredText(declared), neededText(needed);
    function->getFunctionType()->print(declaredText);
    type->print(neededText);
    ReportFatalError("Intrinsic function " + name + " is already declared with type " +
                     declared + ", but this call needs " + needed);
  }
  return function;
}

// For "zelto.intrinsic.sqrt.44.v4f32" the rest is "sqrt.44.v4f32", the operation is "sqrt" and the
// code is 44. The code is neither limited to the table's range nor compared with the operation;
// GetIntrinsicInfo answers null for one out of range. The operation is cleared first, so it is
// empty when the prefix does not match.
uint32_t ParseIntrinsicName(llvm::StringRef name, llvm::StringRef &operation) {
  operation = llvm::StringRef();
  if (!name.starts_with(kIntrinsicPrefix))
    return kIntrinsicNone;
  const llvm::StringRef rest = name.drop_front(kIntrinsicPrefixLength);
  const size_t dot = rest.find('.');
  // The first dot ends the operation, so operation names must not contain one. Dots inside later
  // mangled types, such as those in struct names, do no harm because reading stops at the dot
  // after the code.
  operation = rest.slice(0, dot);
  // Without a dot the start wraps to 0 and the whole rest is read as the code.
  const size_t codeStart = dot + 1;
  const llvm::StringRef codeText = rest.slice(codeStart, rest.find('.', codeStart));
  // Unchecked decimal reading, wrapping in 32 bits: names are written by this system.
  uint32_t code = 0;
  // "44" is read as 0 * 10 + 4 and then 4 * 10 + 4. An empty code text leaves 0, the same answer
  // as for a name that is not an intrinsic's.
  for (char c : codeText)
    code = code * 10 + static_cast<uint32_t>(static_cast<unsigned char>(c) - '0');
  return code;
}

uint32_t ParseIntrinsicFunctionName(const llvm::Function &function, llvm::StringRef &operation) {
  return ParseIntrinsicName(function.getName(), operation);
}

} // namespace zelto
