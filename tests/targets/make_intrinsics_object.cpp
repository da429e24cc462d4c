// Builds the module of the executed intrinsics test for one target and writes its object:
// one kernel per row of intrinsic_cases.def, each void <prefix>_<name>(out, a, b, c) calling
// one coded operation on operands loaded from a, b and c and storing what it computes at out
// (see intrinsics_harness.c for each shape).
//
//   zelto_make_intrinsics_object --platform P --cpu C --format F --precision R --mode M
//                                --path final|clear|pipeline --opt L --prefix NAME --output FILE
//
// final: the declarations get their bodies at finalisation, then the module is optimised at
// level L and finalised again. clear: they get them as the optimisation pipeline asks for
// them (the provider's first three slots with the finalising flag clear), then the module is
// optimised, what the optimiser declared is offered the same way, and it is finalised.
// pipeline: every row; the module is optimised at level L (whose Sleef Injection asks the
// provider as the pipeline does) and then finalised.
#include "zelto.h"

#include "generator_support.h"

#include "context/compiler_context.h"
#include "context/function_body_builder.h"
#include "context/handles.h"
#include "intrinsics/intrinsic_functions.h"
#include "intrinsics/intrinsic_names.h"
#include "intrinsics/intrinsic_provider.h"

#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/raw_ostream.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using zt_generate::ReportRemark;
using zt_generate::WriteObjectAndRelease;

enum Element { F32, F64, I32 };
enum Shape { U1, B2, T3, LDX, LDS, SC, MF, RD, RD2, MK, CP, IU, IB };
enum Paths { ZI_FINAL = 1, ZI_CLEAR = 2, ZI_BOTH = 3, ZI_PIPELINE = 4 };

struct Row {
  const char *name;
  const char *operation;
  Shape shape;
  Element element;
  unsigned lanes;
  int paths;
};
const Row kRows[] = {
#define ZI_CASE(name, op, shape, element, lanes, paths) {#name, #op, shape, element, lanes, paths},
#include "intrinsic_cases.def"
#undef ZI_CASE
};

struct Options {
  int32_t platform = -1, cpu = -1, format = -1, precision = 0, mode = 0, opt = 0;
  int path = ZI_FINAL;
  std::string prefix, output;
};

Options ParseOptions(int argc, char **argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i], value = argv[i + 1];
    if (flag == "--platform") o.platform = std::atoi(value.c_str());
    else if (flag == "--cpu") o.cpu = std::atoi(value.c_str());
    else if (flag == "--format") o.format = std::atoi(value.c_str());
    else if (flag == "--precision") o.precision = std::atoi(value.c_str());
    else if (flag == "--mode") o.mode = std::atoi(value.c_str());
    else if (flag == "--opt") o.opt = std::atoi(value.c_str());
    else if (flag == "--path") o.path = value == "clear" ? ZI_CLEAR : value == "pipeline" ? ZI_PIPELINE : ZI_FINAL;
    else if (flag == "--prefix") o.prefix = value;
    else if (flag == "--output") o.output = value;
    else {
      std::fprintf(stderr, "zelto_make_intrinsics_object: unknown option %s\n", flag.c_str());
      std::exit(2);
    }
  }
  if (o.platform < 0 || o.cpu < 0 || o.prefix.empty() || o.output.empty()) {
    std::fprintf(stderr, "zelto_make_intrinsics_object: --platform, --cpu, --prefix and --output are required\n");
    std::exit(2);
  }
  return o;
}

llvm::Type *TypeOf(llvm::LLVMContext &c, Element element, unsigned lanes) {
  llvm::Type *scalar = element == F32 ? llvm::Type::getFloatTy(c)
                       : element == F64 ? llvm::Type::getDoubleTy(c)
                                        : llvm::Type::getInt32Ty(c);
  return lanes ? static_cast<llvm::Type *>(llvm::FixedVectorType::get(scalar, lanes)) : scalar;
}

void BuildKernel(llvm::Module &module, const std::string &prefix, const Row &row) {
  llvm::LLVMContext &c = module.getContext();
  llvm::Type *ptr = llvm::PointerType::getUnqual(c);
  auto *kernel = llvm::Function::Create(
      llvm::FunctionType::get(llvm::Type::getVoidTy(c), {ptr, ptr, ptr, ptr}, false),
      llvm::GlobalValue::ExternalLinkage, prefix + "_" + row.name, module);
  zelto::FunctionBodyBuilder builder(llvm::BasicBlock::Create(c, "entry", kernel));
  llvm::IRBuilderBase &ir = builder.ir;
  llvm::Value *out = kernel->getArg(0);
  auto load = [&](llvm::Type *type, unsigned argument) {
    return ir.CreateAlignedLoad(type, kernel->getArg(argument), llvm::MaybeAlign(1));
  };
  auto at = [&](unsigned offset) { return ir.CreateConstGEP1_32(ir.getInt8Ty(), out, offset); };
  llvm::Type *t = TypeOf(c, row.element, row.lanes);
  llvm::Type *ints = TypeOf(c, I32, row.lanes);
  std::vector<llvm::Value *> operands;
  switch (row.shape) {
  case U1: case RD: case MK: case IU: operands = {load(t, 1)}; break;
  case B2: case RD2: case IB: operands = {load(t, 1), load(t, 2)}; break;
  case T3: operands = {load(t, 1), load(t, 2), load(t, 3)}; break;
  case LDX: operands = {load(t, 1), load(ints, 2)}; break;
  case LDS: operands = {load(t, 1), load(ir.getInt32Ty(), 2)}; break;
  case SC: operands = {load(t, 1), at(0), at(128)}; break;
  case MF: operands = {load(t, 1), at(128)}; break;
  case CP: operands = {load(t, 1), at(16), load(t, 2)}; break;
  }
  const uint32_t code = zelto::GetIntrinsicCodeByOperation(row.operation);
  llvm::CallInst *call = zelto::EmitCodedIntrinsic(builder, code, operands);
  if (!call->getType()->isVoidTy())
    ir.CreateAlignedStore(call, out, llvm::MaybeAlign(1));
  ir.CreateRetVoid();
}

} // namespace

int main(int argc, char **argv) {
  const Options o = ParseOptions(argc, argv);
  ZeltoContext context = zelto_CreateContext();
  ZeltoTargetMachine machine =
      zelto_CreateTargetMachine(o.platform, "", o.cpu, false, o.format, o.precision, o.opt,
                                o.mode, 0, false);
  ZeltoModule handle = zelto_BeginModule(context, o.prefix.c_str());
  zelto_SetTargetMachineForModule(handle, machine);
  llvm::Module &module = *reinterpret_cast<llvm::Module *>(handle);
  const bool clear = o.path == ZI_CLEAR;
  for (const Row &row : kRows)
    if ((o.path == ZI_PIPELINE || (row.paths & o.path)))
      BuildKernel(module, o.prefix, row);

  // What the optimiser's vectorisers declare (wider variants of the math functions) is
  // offered again afterwards, as the pipeline itself will.
  const zelto::TargetMachineRecord &record = *fromHandle(machine);
  auto offerWithFlagClear = [&] {
    for (auto it = module.begin(); it != module.end(); ++it)
      if (it->isDeclaration())
        zelto::OfferToIntrinsicProvider(zelto::kIntrinsicProvider, *it, record, false,
                                        zelto::kLookupSleefFunctionSlot + 1);
  };
  if (clear)
    offerWithFlagClear();
  else if (o.path == ZI_FINAL)
    zelto_FinalizeModule(handle, machine);
  if (o.opt > 0 || o.path == ZI_PIPELINE)
    zelto_OptimizeModule(handle, machine, nullptr, ReportRemark, o.opt, false, 0);
  if (clear)
    offerWithFlagClear();
  zelto_FinalizeModule(handle, machine);
  // Every build's object keeps its own routines: the harness links the builds together, and
  // the link-once copies of another build (the same names in another floating-point mode or
  // precision) would stand in for this build's.
  for (llvm::Function &f : module)
    if (!f.isDeclaration() && f.hasLinkOnceLinkage()) {
      f.setLinkage(llvm::GlobalValue::InternalLinkage);
      f.setComdat(nullptr);
    }
  for (llvm::Function &f : module)
    if (f.isDeclaration() && f.getName().starts_with("zelto.")) {
      std::fprintf(stderr, "%s was given no body\n", f.getName().str().c_str());
      return 1;
    }
  return WriteObjectAndRelease(context, machine, handle, o.output);
}
