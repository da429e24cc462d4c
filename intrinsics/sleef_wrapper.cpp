// The body that adapts a declaration to the routine cloned for it: one call per lane for a
// scalar routine, one padded call for a routine at least as wide, one call per chunk for a
// narrower one; arguments and results are converted to the routine's forms, and routines
// that return two values (sincos, modf) are read back from a structure, a two-lane vector or
// a structure returned through memory.
#include "intrinsics/sleef_lookup.h"

#include "context/function_bodies.h"
#include "context/vectors.h"
#include "intrinsics/intrinsic_names.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Module.h>

#include <optional>

namespace zelto {
namespace {

unsigned Lanes(llvm::Type *type) {
  auto *vector = llvm::dyn_cast<llvm::FixedVectorType>(type);
  return vector ? vector->getNumElements() : 1;
}

llvm::Type *Shaped(llvm::Type *element, unsigned lanes, bool vector) {
  return vector ? static_cast<llvm::Type *>(llvm::FixedVectorType::get(element, lanes)) : element;
}

// Integer vectors travel between a declaration and a routine as 32-bit lanes, one per
// element, packed from the bottom of the routine's type (<2 x i64> holds four of them, or two
// and two unused): the value is read as such lanes, cut or padded, and read back as the other
// side's type.
bool AdaptPackedLanes(llvm::IRBuilderBase *ir, llvm::Value *&value, llvm::Type *from,
                      llvm::Type *to) {
  const uint64_t fromBits = from->getPrimitiveSizeInBits(), toBits = to->getPrimitiveSizeInBits();
  if (!from->isVectorTy() || !to->isVectorTy() || fromBits % 32 || toBits % 32)
    return false;
  if (!ir)
    return true;
  llvm::Type *i32 = ir->getInt32Ty();
  llvm::Value *lanes = ir->CreateBitCast(value, llvm::FixedVectorType::get(i32, fromBits / 32));
  if (fromBits != toBits) {
    llvm::SmallVector<int, 16> mask;
    for (uint64_t lane = 0; lane < toBits / 32; ++lane)
      mask.push_back(lane < fromBits / 32 ? static_cast<int>(lane) : -1);
    lanes = ir->CreateShuffleVector(lanes, mask);
  }
  value = ir->CreateBitCast(lanes, to);
  return true;
}

// Converts a value of type `from` to type `to` when the meaning is plain: integer widths of
// scalars (sign-extended), integer vectors as packed 32-bit lanes, and integer results read
// as floating-point values. Without a builder it only answers whether it can.
bool Adapt(llvm::IRBuilderBase *ir, llvm::Value *&value, llvm::Type *from, llvm::Type *to) {
  if (from == to)
    return true;
  llvm::Type *fromElement = from->getScalarType(), *toElement = to->getScalarType();
  if (!fromElement->isIntegerTy() || from->isVectorTy() != to->isVectorTy())
    return false;
  if (toElement->isFloatingPointTy()) {
    // Exponents and the like: 32-bit integers, converted to the declared type.
    llvm::Type *asInteger = Shaped(llvm::Type::getInt32Ty(to->getContext()), Lanes(to),
                                   to->isVectorTy());
    if (!Adapt(ir, value, from, asInteger))
      return false;
    if (ir)
      value = ir->CreateSIToFP(value, to);
    return true;
  }
  if (!toElement->isIntegerTy())
    return false;
  if (!from->isVectorTy()) {
    if (ir)
      value = ir->CreateSExtOrTrunc(value, to);
    return true;
  }
  return AdaptPackedLanes(ir, value, from, to);
}

// How the routine returns its value or values.
enum class ResultForm { Single, Structure, TwoLanes, ThroughMemory };

struct Shape {
  ResultForm form = ResultForm::Single;
  std::optional<unsigned> sretIndex;
  llvm::SmallVector<unsigned, 3> valueParameters; // the routine's parameters that take values
  unsigned declarationValues = 0;                 // leading value arguments of the declaration
  unsigned lanes = 1;                             // L: lanes of the declaration's first argument
  unsigned routineLanes = 1;                      // C: lanes of the routine's first value
  bool vector = false;
  llvm::Type *routineResult = nullptr; // each returned value, as the routine gives it
  llvm::Type *outputElement = nullptr; // each result's element type in the declaration
  unsigned outputs = 1;
};

bool DescribeShape(const llvm::Function &declaration, uint32_t code,
                   const llvm::Function &routine, Shape &shape) {
  llvm::FunctionType *type = routine.getFunctionType();
  for (unsigned index = 0; index < type->getNumParams() && index < 2; ++index)
    if (routine.hasParamAttribute(index, llvm::Attribute::StructRet))
      shape.sretIndex = index;
  for (unsigned index = 0; index < type->getNumParams(); ++index)
    if (!shape.sretIndex || *shape.sretIndex != index)
      shape.valueParameters.push_back(index);

  const bool pair = code == kIntrinsicSincos || code == kIntrinsicModf;
  shape.outputs = pair ? 2 : 1;
  shape.declarationValues = code == kIntrinsicSincos || code == kIntrinsicModf
                                ? 1
                                : static_cast<unsigned>(declaration.arg_size());
  if (shape.valueParameters.empty() ||
      shape.valueParameters.size() != shape.declarationValues ||
      declaration.arg_size() < shape.declarationValues)
    return false;
  for (unsigned index = shape.declarationValues; index < declaration.arg_size(); ++index)
    if (!declaration.getArg(index)->getType()->isPointerTy())
      return false;
  if (code == kIntrinsicSincos && (declaration.arg_size() != 3 ||
                                   !declaration.getReturnType()->isVoidTy()))
    return false;
  if (code == kIntrinsicModf && declaration.arg_size() != 2)
    return false;

  llvm::Type *first = declaration.getArg(0)->getType();
  shape.vector = first->isVectorTy();
  shape.lanes = Lanes(first);
  shape.routineLanes = Lanes(type->getParamType(shape.valueParameters[0]));
  if (!shape.vector && shape.routineLanes != 1)
    return false;

  llvm::Type *output = code == kIntrinsicSincos ? first : declaration.getReturnType();
  if (output->isVectorTy() != shape.vector ||
      (shape.vector && Lanes(output) != shape.lanes))
    return false;
  shape.outputElement = output->getScalarType();

  llvm::Type *returned = type->getReturnType();
  if (!pair) {
    if (shape.sretIndex || returned->isVoidTy())
      return false;
    shape.routineResult = returned;
    return true;
  }
  if (shape.sretIndex) {
    if (!returned->isVoidTy())
      return false;
    shape.form = ResultForm::ThroughMemory;
    returned = routine.getParamStructRetType(*shape.sretIndex);
  } else {
    shape.form = returned->isStructTy() ? ResultForm::Structure : ResultForm::TwoLanes;
  }
  if (auto *structure = llvm::dyn_cast<llvm::StructType>(returned)) {
    if (shape.form == ResultForm::TwoLanes || structure->getNumElements() != 2 ||
        structure->getElementType(0) != structure->getElementType(1))
      return false;
    shape.routineResult = structure->getElementType(0);
    return true;
  }
  // A pair of scalars returned in one register: two lanes of the argument's type.
  if (shape.form != ResultForm::TwoLanes || shape.routineLanes != 1 ||
      returned->getPrimitiveSizeInBits() != 2 * first->getScalarSizeInBits())
    return false;
  shape.routineResult = first->getScalarType();
  return true;
}

// The type one call's argument has before it is converted to the parameter.
llvm::Type *ChunkType(llvm::Type *argument, const Shape &shape) {
  if (!shape.vector)
    return argument;
  return Shaped(argument->getScalarType(), shape.routineLanes, shape.routineLanes > 1);
}

bool CheckShape(const llvm::Function &declaration, const llvm::Function &routine,
                const Shape &shape) {
  llvm::FunctionType *type = routine.getFunctionType();
  for (unsigned i = 0; i < shape.declarationValues; ++i) {
    llvm::Value *none = nullptr;
    llvm::Type *argument = declaration.getArg(i)->getType();
    if (argument->isVectorTy() && Lanes(argument) != shape.lanes)
      return false;
    if (!Adapt(nullptr, none, ChunkType(argument, shape),
               type->getParamType(shape.valueParameters[i])))
      return false;
  }
  llvm::Value *none = nullptr;
  return Adapt(nullptr, none, shape.routineResult,
               Shaped(shape.outputElement, shape.routineLanes, shape.vector && shape.routineLanes > 1));
}

class WrapperWriter {
public:
  WrapperWriter(llvm::Function &declaration, llvm::Function &clone, const Shape &shape,
                FunctionBodyBuilder &builder)
      : declaration(declaration), clone(clone), shape(shape), builder(builder), ir(builder.ir) {}

  // The results of one call for lanes start to start + C - 1 (or of the whole scalar).
  llvm::SmallVector<llvm::Value *, 2> Call(int start);
  llvm::Value *Assemble(llvm::ArrayRef<llvm::Value *> pieces, llvm::Type *output);

private:
  llvm::Value *Argument(unsigned index, int start);

  llvm::Function &declaration;
  llvm::Function &clone;
  const Shape &shape;
  FunctionBodyBuilder &builder;
  llvm::IRBuilderBase &ir;
};

llvm::Value *WrapperWriter::Argument(unsigned index, int start) {
  llvm::Value *argument = declaration.getArg(index);
  llvm::Type *parameter = clone.getFunctionType()->getParamType(shape.valueParameters[index]);
  llvm::Value *value = argument;
  if (shape.vector) {
    const unsigned lanes = shape.routineLanes;
    if (!argument->getType()->isVectorTy()) {
      if (lanes > 1)
        value = ConvertToVector(builder, argument, lanes, /*fillWithUndef=*/true);
    } else if (lanes == 1) {
      value = ir.CreateExtractElement(argument, static_cast<uint64_t>(start));
    } else if (lanes >= shape.lanes) {
      value = ConvertToVector(builder, argument, lanes, /*fillWithUndef=*/true);
    } else {
      llvm::SmallVector<int, 16> mask;
      for (unsigned lane = 0; lane < lanes; ++lane)
        mask.push_back(start + lane < shape.lanes ? static_cast<int>(start + lane) : -1);
      value = ir.CreateShuffleVector(argument, mask);
    }
  }
  Adapt(&ir, value, value->getType(), parameter);
  return value;
}

llvm::SmallVector<llvm::Value *, 2> WrapperWriter::Call(int start) {
  llvm::FunctionType *type = clone.getFunctionType();
  llvm::SmallVector<llvm::Value *, 4> arguments(type->getNumParams(), nullptr);
  for (unsigned i = 0; i < shape.declarationValues; ++i)
    arguments[shape.valueParameters[i]] = Argument(i, start);
  llvm::AllocaInst *memory = nullptr;
  llvm::Type *structure = nullptr;
  if (shape.sretIndex) {
    structure = clone.getParamStructRetType(*shape.sretIndex);
    const llvm::DataLayout &layout = declaration.getParent()->getDataLayout();
    uint64_t alignment = layout.getABITypeAlign(structure).value();
    if (llvm::MaybeAlign wanted = clone.getParamAlign(*shape.sretIndex))
      alignment = std::max<uint64_t>(alignment, wanted->value());
    memory = CreateLocalVariable(builder, structure, "result", static_cast<uint32_t>(alignment));
    arguments[*shape.sretIndex] = memory;
  }
  llvm::CallInst *call = ir.CreateCall(type, &clone, arguments);
  call->setCallingConv(clone.getCallingConv());
  if (shape.sretIndex)
    call->addParamAttr(*shape.sretIndex,
                       llvm::Attribute::getWithStructRetType(ir.getContext(), structure));

  llvm::SmallVector<llvm::Value *, 2> results;
  switch (shape.form) {
  case ResultForm::Single:
    results.push_back(call);
    break;
  case ResultForm::Structure:
  case ResultForm::ThroughMemory: {
    llvm::Value *pair = memory ? static_cast<llvm::Value *>(ir.CreateLoad(structure, memory))
                               : static_cast<llvm::Value *>(call);
    results.push_back(ir.CreateExtractValue(pair, 0));
    results.push_back(ir.CreateExtractValue(pair, 1));
    break;
  }
  case ResultForm::TwoLanes: {
    llvm::Value *pair = call;
    if (!pair->getType()->isVectorTy())
      pair = ir.CreateBitCast(pair, llvm::FixedVectorType::get(shape.routineResult, 2));
    results.push_back(ir.CreateExtractElement(pair, uint64_t{0}));
    results.push_back(ir.CreateExtractElement(pair, uint64_t{1}));
    break;
  }
  }
  llvm::Type *wanted = Shaped(shape.outputElement, shape.routineLanes,
                              shape.vector && shape.routineLanes > 1);
  for (llvm::Value *&result : results)
    Adapt(&ir, result, result->getType(), wanted);
  return results;
}

llvm::Value *WrapperWriter::Assemble(llvm::ArrayRef<llvm::Value *> pieces, llvm::Type *output) {
  if (!shape.vector)
    return pieces[0];
  const unsigned lanes = shape.lanes, width = shape.routineLanes;
  if (width == 1) {
    llvm::Value *result = ConvertToVector(builder, pieces[0], lanes, true);
    for (unsigned lane = 1; lane < pieces.size(); ++lane)
      result = ir.CreateInsertElement(result, pieces[lane], lane);
    return result;
  }
  llvm::Value *result;
  const size_t count = pieces.size();
  if ((count & (count - 1)) == 0) {
    // Neighbours are joined pairwise until one vector is left.
    llvm::SmallVector<llvm::Value *, 8> level(pieces.begin(), pieces.end());
    while (level.size() > 1) {
      llvm::SmallVector<llvm::Value *, 8> next;
      for (size_t i = 0; i < level.size(); i += 2) {
        const unsigned half = Lanes(level[i]->getType());
        llvm::SmallVector<int, 32> mask;
        for (unsigned lane = 0; lane < 2 * half; ++lane)
          mask.push_back(static_cast<int>(lane));
        next.push_back(ir.CreateShuffleVector(level[i], level[i + 1], mask));
      }
      level = std::move(next);
    }
    result = level[0];
  } else {
    // Each chunk is widened to the declaration's lanes and merged into place.
    result = llvm::UndefValue::get(output);
    for (size_t chunk = 0; chunk < count; ++chunk) {
      llvm::Value *wide = ConvertToVector(builder, pieces[chunk], lanes, true);
      llvm::SmallVector<int, 32> mask;
      for (unsigned lane = 0; lane < lanes; ++lane) {
        const bool mine = lane >= chunk * width && lane < (chunk + 1) * width;
        mask.push_back(static_cast<int>(mine ? lanes + lane - chunk * width : lane));
      }
      result = ir.CreateShuffleVector(result, wide, mask);
    }
  }
  return Lanes(result->getType()) == lanes ? result : ConvertToVector(builder, result, lanes, true);
}

} // namespace

bool CanWrapSleefRoutine(const llvm::Function &declaration, uint32_t code,
                         const llvm::Function &routine) {
  Shape shape;
  return DescribeShape(declaration, code, routine, shape) &&
         CheckShape(declaration, routine, shape);
}

void WriteSleefWrapper(llvm::Function &declaration, uint32_t code, llvm::Function &clone) {
  Shape shape;
  DescribeShape(declaration, code, clone, shape);
  FunctionBodyBuilder *builder = BeginFunctionBody(declaration, nullptr);
  WrapperWriter writer(declaration, clone, shape, *builder);

  // The calls: one for a scalar, one per lane, one padded, or one per chunk.
  llvm::SmallVector<llvm::SmallVector<llvm::Value *, 2>, 16> calls;
  if (!shape.vector || shape.routineLanes >= shape.lanes)
    calls.push_back(writer.Call(0));
  else
    for (unsigned start = 0; start < shape.lanes; start += shape.routineLanes)
      calls.push_back(writer.Call(static_cast<int>(start)));

  llvm::Type *first = declaration.getArg(0)->getType();
  llvm::SmallVector<llvm::Value *, 2> outputs;
  for (unsigned output = 0; output < shape.outputs; ++output) {
    llvm::SmallVector<llvm::Value *, 16> pieces;
    for (auto &results : calls)
      pieces.push_back(results[output]);
    llvm::Type *type = code == kIntrinsicSincos ? first : declaration.getReturnType();
    outputs.push_back(writer.Assemble(pieces, type));
  }

  llvm::IRBuilderBase &ir = builder->ir;
  if (code == kIntrinsicSincos) {
    ir.CreateAlignedStore(outputs[0], declaration.getArg(1), llvm::MaybeAlign(1));
    ir.CreateAlignedStore(outputs[1], declaration.getArg(2), llvm::MaybeAlign(1));
    EmitReturn(*builder, nullptr);
  } else if (code == kIntrinsicModf) {
    // The fraction is returned, the integral part stored through the second argument.
    ir.CreateAlignedStore(outputs[1], declaration.getArg(1), llvm::MaybeAlign(1));
    EmitReturn(*builder, outputs[0]);
    declaration.setMemoryEffects(llvm::MemoryEffects::argMemOnly(llvm::ModRefInfo::Mod));
  } else {
    EmitReturn(*builder, outputs[0]);
  }
  EndFunctionBody(builder);
}

} // namespace zelto
