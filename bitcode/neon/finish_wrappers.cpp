// Finishes an Arm Neon wrapper module that clang compiled from gen_wrappers.py's source:
//
//   zelto_finish_neon_module <clang output.bc> <table.tsv> <module.bc>
//
// For every wrapper of the table it
//  - restores the signature the table gives where clang's calling-convention lowering
//    changed it (32-bit Arm passes half-precision vectors as integer vectors when the
//    translation unit lacks full fp16): the wrapper gets the table's types and bit-casts;
//  - sets the wrapper's own target: "target-cpu" "generic" and "target-features" as the
//    table gives them, so that the lookup can tell whether a target CPU can run it;
//  - marks small integer parameters and results signext or zeroext by their C type, sets
//    "min-legal-vector-width" to its widest vector, and drops clang's "no-builtins".
// It fails when a wrapper is missing, when the module defines anything else, or when the
// result does not verify.
#include <llvm/Bitcode/BitcodeWriter.h>
#include <llvm/IR/AttributeMask.h>
#include <llvm/IR/Attributes.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/IRReader/IRReader.h>
#include <llvm/Support/FileSystem.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/SourceMgr.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/Transforms/Utils/Cloning.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

struct TableType {
  llvm::Type *type = nullptr;
  llvm::Attribute::AttrKind extension = llvm::Attribute::None;
};

struct Wrapper {
  std::string name;
  std::string features;
  TableType result;
  std::vector<TableType> parameters;
};

[[noreturn]] void Fail(const llvm::Twine &message) {
  llvm::errs() << "zelto_finish_neon_module: " << message << "\n";
  std::exit(1);
}

// The types the table uses: void, ptr, iN, half, float, double and fixed vectors of them.
llvm::Type *ParseType(llvm::StringRef text, llvm::LLVMContext &context) {
  unsigned lanes = 0;
  if (text.consume_front("<")) {
    if (text.consumeInteger(10, lanes) || !text.consume_front(" x ") || !text.consume_back(">"))
      return nullptr;
    llvm::Type *element = ParseType(text, context);
    return element ? llvm::FixedVectorType::get(element, lanes) : nullptr;
  }
  unsigned bits = 0;
  if (text == "void")
    return llvm::Type::getVoidTy(context);
  if (text == "ptr")
    return llvm::PointerType::get(context, 0);
  if (text == "half")
    return llvm::Type::getHalfTy(context);
  if (text == "float")
    return llvm::Type::getFloatTy(context);
  if (text == "double")
    return llvm::Type::getDoubleTy(context);
  if (text.consume_front("i") && !text.getAsInteger(10, bits))
    return llvm::IntegerType::get(context, bits);
  return nullptr;
}

TableType ParseTableType(llvm::StringRef text, llvm::LLVMContext &context) {
  TableType parsed;
  if (text.consume_front("signext "))
    parsed.extension = llvm::Attribute::SExt;
  else if (text.consume_front("zeroext "))
    parsed.extension = llvm::Attribute::ZExt;
  parsed.type = ParseType(text, context);
  if (!parsed.type)
    Fail("cannot read the type '" + text + "'");
  return parsed;
}

std::vector<Wrapper> ReadTable(const std::string &path, llvm::LLVMContext &context) {
  auto buffer = llvm::MemoryBuffer::getFile(path, /*IsText=*/true);
  if (!buffer)
    Fail("cannot read " + path);
  std::vector<Wrapper> wrappers;
  llvm::SmallVector<llvm::StringRef, 16> lines;
  (*buffer)->getBuffer().split(lines, '\n', -1, /*KeepEmpty=*/false);
  for (llvm::StringRef line : lines) {
    if (line.starts_with("#"))
      continue;
    llvm::SmallVector<llvm::StringRef, 8> fields;
    line.split(fields, '\t', -1, /*KeepEmpty=*/true);
    if (fields.size() != 8)
      Fail("a row of " + path + " does not have 8 fields: " + line);
    Wrapper wrapper;
    wrapper.name = fields[0].str();
    wrapper.features = fields[2].str();
    wrapper.result = ParseTableType(fields[6], context);
    llvm::SmallVector<llvm::StringRef, 4> parameters;
    fields[7].split(parameters, '|', -1, /*KeepEmpty=*/false);
    for (llvm::StringRef parameter : parameters)
      wrapper.parameters.push_back(ParseTableType(parameter, context));
    wrappers.push_back(std::move(wrapper));
  }
  return wrappers;
}

llvm::FunctionType *WantedType(const Wrapper &wrapper) {
  std::vector<llvm::Type *> parameters;
  for (const TableType &parameter : wrapper.parameters)
    parameters.push_back(parameter.type);
  return llvm::FunctionType::get(wrapper.result.type, parameters, /*isVarArg=*/false);
}

// Gives `function` the wanted type: a new function that bit-casts its arguments, calls the
// old one and bit-casts the result back, with the old body inlined into it.
llvm::Function *RestoreSignature(llvm::Function &function, llvm::FunctionType *wanted) {
  llvm::FunctionType *found = function.getFunctionType();
  const llvm::DataLayout &layout = function.getDataLayout();
  auto sameSize = [&](llvm::Type *a, llvm::Type *b) {
    return a->isVoidTy() == b->isVoidTy() &&
           (a->isVoidTy() || layout.getTypeSizeInBits(a) == layout.getTypeSizeInBits(b));
  };
  if (found->getNumParams() != wanted->getNumParams() ||
      !sameSize(found->getReturnType(), wanted->getReturnType()))
    Fail("@" + function.getName() + " differs from its table row beyond a bit-cast");
  for (unsigned i = 0; i < wanted->getNumParams(); ++i)
    if (!sameSize(found->getParamType(i), wanted->getParamType(i)))
      Fail("@" + function.getName() + " differs from its table row beyond a bit-cast");

  llvm::Function *restored = llvm::Function::Create(wanted, function.getLinkage(),
                                                    function.getAddressSpace(), "",
                                                    function.getParent());
  restored->copyAttributesFrom(&function);
  llvm::AttributeList attributes = restored->getAttributes();
  llvm::LLVMContext &context = function.getContext();
  for (unsigned i = 0; i < wanted->getNumParams(); ++i)
    attributes = attributes.removeParamAttributes(
        context, i, llvm::AttributeFuncs::typeIncompatible(wanted->getParamType(i),
                                                           attributes.getParamAttrs(i)));
  attributes = attributes.removeRetAttributes(
      context, llvm::AttributeFuncs::typeIncompatible(wanted->getReturnType(),
                                                      attributes.getRetAttrs()));
  restored->setAttributes(attributes);

  llvm::IRBuilder<> builder(llvm::BasicBlock::Create(context, "", restored));
  std::vector<llvm::Value *> arguments;
  for (unsigned i = 0; i < wanted->getNumParams(); ++i)
    arguments.push_back(builder.CreateBitCast(restored->getArg(i), found->getParamType(i)));
  llvm::CallInst *call = builder.CreateCall(&function, arguments);
  if (wanted->getReturnType()->isVoidTy())
    builder.CreateRetVoid();
  else
    builder.CreateRet(builder.CreateBitCast(call, wanted->getReturnType()));

  llvm::InlineFunctionInfo info;
  if (!llvm::InlineFunction(*call, info).isSuccess())
    Fail("cannot inline @" + function.getName() + " into its restored signature");
  if (!function.use_empty())
    Fail("@" + function.getName() + " is used by other functions");
  restored->takeName(&function);
  function.eraseFromParent();
  return restored;
}

unsigned VectorWidth(llvm::Type *type, const llvm::DataLayout &layout) {
  return type->isVectorTy() ? static_cast<unsigned>(layout.getTypeSizeInBits(type)) : 0;
}

void SetAttributes(llvm::Function &function, const Wrapper &wrapper) {
  function.removeFnAttr("no-builtins");
  function.addFnAttr("target-cpu", "generic");
  function.addFnAttr("target-features", wrapper.features);
  const llvm::DataLayout &layout = function.getDataLayout();
  unsigned width = VectorWidth(wrapper.result.type, layout);
  for (unsigned i = 0; i < wrapper.parameters.size(); ++i) {
    width = std::max(width, VectorWidth(wrapper.parameters[i].type, layout));
    if (wrapper.parameters[i].extension != llvm::Attribute::None)
      function.addParamAttr(i, wrapper.parameters[i].extension);
  }
  if (wrapper.result.extension != llvm::Attribute::None)
    function.addRetAttr(wrapper.result.extension);
  function.addFnAttr("min-legal-vector-width", std::to_string(width));
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    llvm::errs() << "usage: zelto_finish_neon_module <clang output.bc> <table.tsv> <module.bc>\n";
    return 2;
  }
  llvm::LLVMContext context;
  llvm::SMDiagnostic error;
  std::unique_ptr<llvm::Module> module = llvm::parseIRFile(argv[1], error, context);
  if (!module)
    Fail(llvm::Twine("cannot read ") + argv[1] + ": " + error.getMessage());

  std::set<std::string> names;
  for (const Wrapper &wrapper : ReadTable(argv[2], context)) {
    llvm::Function *function = module->getFunction(wrapper.name);
    if (!function || function->isDeclaration())
      Fail("the module does not define @" + wrapper.name);
    llvm::FunctionType *wanted = WantedType(wrapper);
    if (function->getFunctionType() != wanted)
      function = RestoreSignature(*function, wanted);
    SetAttributes(*function, wrapper);
    names.insert(wrapper.name);
  }
  for (const llvm::Function &function : *module)
    if (!function.isDeclaration() && !names.count(function.getName().str()))
      Fail("the module defines @" + function.getName() + ", which is not in the table");

  std::string problems;
  llvm::raw_string_ostream problemStream(problems);
  if (llvm::verifyModule(*module, &problemStream))
    Fail("the finished module does not verify:\n" + problems);

  std::error_code errorCode;
  llvm::raw_fd_ostream output(argv[3], errorCode, llvm::sys::fs::OF_None);
  if (errorCode)
    Fail(llvm::Twine("cannot write ") + argv[3] + ": " + errorCode.message());
  llvm::WriteBitcodeToFile(*module, output);
  return 0;
}
