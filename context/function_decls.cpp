/*
 * Collects a function's signature piece by piece and then turns it into an LLVM declaration with
 * attributes and metadata. BeginFunction allocates a builder, the parameter calls append to it or
 * refine its last entry, and EndFunction creates the function and frees the builder with its
 * parameters. Parameter order is the order of the calls, and the metadata tuples follow it by
 * position. The index value travels as metadata as well, and the two getters at the end read it
 * back from the finished function.
 */
#include "context/function_decls.h"

#include "context/fatal_error.h"

#include <llvm/IR/Attributes.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/ModRef.h>

namespace zelto {

// No LLVM function exists yet, since its type needs the whole parameter list. The name is copied,
// so the caller's text may go away after the call.
FunctionDeclBuilder *BeginFunction(llvm::Module &module, llvm::Type *returnType, int flags,
                                   llvm::StringRef name) {
  auto *builder = new FunctionDeclBuilder;
  builder->module = &module;
  builder->returnType = returnType;
  builder->flags = flags;
  builder->name = name.str();
  return builder;
}

// The entry is heap-allocated and owned by the builder until EndFunction deletes it. Range and
// pointee calls for this parameter must come before the next one is added.
void AddFunctionParameter(FunctionDeclBuilder &builder, llvm::Type *type, llvm::StringRef name,
                          bool noAlias, int extension, int kind) {
  auto *parameter = new FunctionParameterDecl;
  parameter->name = name.str();
  parameter->type = type;
  parameter->noAlias = noAlias;
  parameter->extension = extension;
  parameter->kind = kind;
  builder.parameters.push_back(parameter);
}

// The "last parameter" setters ignore a builder without parameters rather than write
// through a missing entry.
void AddIntRangeAssumptionToLastParameter(FunctionDeclBuilder &builder, int signedness,
                                          llvm::Constant *low, llvm::Constant *high) {
  if (builder.parameters.empty())
    return;
  // A second call for the same parameter replaces the earlier range. Either bound may be null,
  // which leaves that side open.
  FunctionParameterDecl &parameter = *builder.parameters.back();
  parameter.rangeSignedness = signedness;
  parameter.rangeLow = low;
  parameter.rangeHigh = high;
}

// An opaque pointer does not reveal what it points to, so byval and sret parameters need this call
// before EndFunction. Other kinds do not read the type.
void AddPointeeTypeToLastParameter(FunctionDeclBuilder &builder, llvm::Type *pointeeType) {
  if (builder.parameters.empty())
    return;
  builder.parameters.back()->pointeeType = pointeeType;
}

// EndFunction takes -1 to mean "no index" and attaches nothing for it.
void SetFunctionIndexValue(FunctionDeclBuilder &builder, int64_t value) {
  builder.indexValue = value;
}

namespace {

// Metadata tuples may hold null operands, and that is how an open bound is stored: a low of 0
// without a high gives {0, null, signedness}.
llvm::Metadata *ConstantOrNull(llvm::Constant *constant) {
  return constant ? llvm::ConstantAsMetadata::get(constant) : nullptr;
}

// byval/sret slot: the pointee is known to be fully readable, present and not escaping.
void AddAggregatePointerAttributes(llvm::Argument &argument, llvm::Attribute slot,
                                   llvm::Type *pointee, const llvm::DataLayout &layout) {
  llvm::LLVMContext &context = argument.getContext();
  // The size below comes from the pointee, so there is nothing to fall back on. The message gives
  // the parameter's zero-based position.
  if (!pointee)
    ReportFatalError("zelto_EndFunction: a byval or sret parameter needs a pointee type "
                     "(zelto_AddPointeeTypeToLastParameter): " +
                     argument.getParent()->getName() + ", parameter " +
                     llvm::Twine(argument.getArgNo()));
  // The allocation size includes tail padding: a struct of i64 and i8 takes 16 bytes where i64 is
  // 8-byte aligned, giving dereferenceable(16). A scalable type counts with its minimum size.
  const auto size = static_cast<uint32_t>(layout.getTypeAllocSize(pointee).getKnownMinValue());
  llvm::AttrBuilder attributes(context);
  attributes.addAttribute(slot);
  attributes.addDereferenceableAttr(size);
  attributes.addAttribute(llvm::Attribute::NonNull);
  attributes.addCapturesAttr(llvm::CaptureInfo::none());
  argument.addAttrs(attributes);
}

// mzaaEntry refers to the caller's slot for this parameter, preset to false. It is changed only
// when the parameter is marked noalias.
void ApplyParameterDecl(llvm::Argument &argument, const FunctionParameterDecl &parameter,
                        const llvm::DataLayout &layout, llvm::Constant *&mzaaEntry) {
  llvm::LLVMContext &context = argument.getContext();
  argument.setName(parameter.name);

  if (parameter.noAlias) {
    // Only pointers can carry noalias; the alias analysis reads the flag for every type.
    if (argument.getType()->isPointerTy())
      argument.addAttr(llvm::Attribute::NoAlias);
    mzaaEntry = llvm::ConstantInt::getTrue(context);
  }

  switch (parameter.kind) {
  case kParameterByVal:
    AddAggregatePointerAttributes(
        argument, llvm::Attribute::getWithByValType(context, parameter.pointeeType),
        parameter.pointeeType, layout);
    break;
  case kParameterStructReturn:
    AddAggregatePointerAttributes(
        argument, llvm::Attribute::getWithStructRetType(context, parameter.pointeeType),
        parameter.pointeeType, layout);
    break;
  case kParameterInReg:
    argument.addAttr(llvm::Attribute::InReg);
    break;
  // Same promises as for byval and sret except the readable size, so no pointee type is required.
  case kParameterNonNullNoCapture: {
    llvm::AttrBuilder attributes(context);
    attributes.addAttribute(llvm::Attribute::NonNull);
    attributes.addCapturesAttr(llvm::CaptureInfo::none());
    argument.addAttrs(attributes);
    break;
  }
  // Any other kind is a plain parameter and gets no attribute from the switch.
  default:
    break;
  }

  // At most one of the two is set, as LLVM rejects both together. For an i8 holding 0xFF, sign
  // extension to 32 bits gives 0xFFFFFFFF and zero extension gives 0x000000FF.
  if (parameter.extension == kExtensionSign)
    argument.addAttr(llvm::Attribute::SExt);
  else if (parameter.extension == kExtensionZero)
    argument.addAttr(llvm::Attribute::ZExt);
}

} // namespace

// Consumes the builder: the pointer is dead after this call, so everything about the signature has
// to be recorded beforehand.
llvm::Function *EndFunction(FunctionDeclBuilder *builder) {
  llvm::Module &module = *builder->module;
  llvm::LLVMContext &context = module.getContext();
  const llvm::DataLayout &layout = module.getDataLayout();

  llvm::SmallVector<llvm::Type *, 8> parameterTypes;
  for (const FunctionParameterDecl *parameter : builder->parameters)
    parameterTypes.push_back(parameter->type);
  // The last argument makes the function non-variadic.
  auto *type = llvm::FunctionType::get(builder->returnType, parameterTypes, false);
  auto *function = llvm::Function::Create(type, llvm::GlobalValue::ExternalLinkage,
                                          layout.getProgramAddressSpace(), builder->name, &module);
  function->setCallingConv(llvm::CallingConv::C);

  // Range assumptions, one tuple per parameter; read when the body is finished.
  llvm::SmallVector<llvm::Metadata *, 8> ranges;
  bool anyRange = false;
  llvm::Type *boolType = llvm::Type::getInt1Ty(context);
  for (const FunctionParameterDecl *parameter : builder->parameters) {
    // An empty tuple keeps the place of a parameter without a range. With three parameters and a
    // range of 0 to 10 on the second, the list is {}, {0, 10, signedness}, {}.
    if (!parameter->rangeLow && !parameter->rangeHigh) {
      ranges.push_back(llvm::MDTuple::get(context, {}));
      continue;
    }
    anyRange = true;
    // Only a signedness of exactly 1 is stored as true.
    llvm::Metadata *operands[] = {
        ConstantOrNull(parameter->rangeLow), ConstantOrNull(parameter->rangeHigh),
        llvm::ConstantAsMetadata::get(
            llvm::ConstantInt::get(boolType, parameter->rangeSignedness == 1 ? 1 : 0))};
    ranges.push_back(llvm::MDTuple::get(context, operands));
  }
  // Without a single range the attachment is left out altogether.
  if (anyRange)
    function->addMetadata(kFunctionAssumptionMetaName, *llvm::MDTuple::get(context, ranges));

  // All entries start as false, so a noalias pointer followed by an i32 ends up as {true, false}.
  llvm::SmallVector<llvm::Constant *, 8> mzaa(function->arg_size(),
                                              llvm::ConstantInt::getFalse(context));
  for (llvm::Argument &argument : function->args()) {
    const unsigned index = argument.getArgNo();
    ApplyParameterDecl(argument, *builder->parameters[index], layout, mzaa[index]);
  }
  llvm::SmallVector<llvm::Metadata *, 8> mzaaOperands;
  for (llvm::Constant *entry : mzaa)
    mzaaOperands.push_back(llvm::ConstantAsMetadata::get(entry));
  // Attached to each function built here, as an empty tuple when there are no parameters.
  function->addMetadata(kMzaaMetaName, *llvm::MDTuple::get(context, mzaaOperands));

  // The sync kind asks for unwind tables that are exact at calls, not at each instruction.
  if (module.getTargetTriple().isAndroid())
    function->addFnAttr(llvm::Attribute::getWithUWTableKind(context, llvm::UWTableKind::Sync));

  // Stored as a signed 64-bit constant, so other negative values survive the trip through
  // GetMetaIndex.
  if (builder->indexValue != -1) {
    llvm::Metadata *index = llvm::ConstantAsMetadata::get(
        llvm::ConstantInt::get(llvm::Type::getInt64Ty(context), builder->indexValue, true));
    function->addMetadata(kIndexMetaName, *llvm::MDTuple::get(context, {index}));
  }

  // The function keeps nothing of the builder: LLVM copied the names, and the types and constants
  // belong to the context.
  for (FunctionParameterDecl *parameter : builder->parameters)
    delete parameter;
  delete builder;
  return function;
}

// A function without the attachment counts as 0, one given an index by EndFunction as 1.
int GetMetaCount(const llvm::Function &function) {
  const llvm::MDNode *node = function.getMetadata(kIndexMetaName);
  return node ? static_cast<int>(node->getNumOperands()) : 0;
}

// Each way of finding no integer gives -1: no attachment, a position past the end, a null operand
// or another kind of metadata. With an index of 7 stored, operand 0 yields 7 and operand 1 yields
// -1.
int64_t GetMetaIndex(const llvm::Function &function, uint32_t operandIndex) {
  const llvm::MDNode *node = function.getMetadata(kIndexMetaName);
  if (!node || operandIndex >= node->getNumOperands())
    return -1;
  const llvm::MDOperand &operand = node->getOperand(operandIndex);
  if (!operand)
    return -1;
  auto *value = llvm::mdconst::dyn_extract<llvm::ConstantInt>(operand.get());
  return value ? value->getSExtValue() : -1;
}

} // namespace zelto
