// Helpers of the intrinsic-provider tests: modules of a compilation context whose functions
// call intrinsic declarations through one uniform signature, given bodies by the provider
// for a chosen target record and then compiled and run on this host by the JIT.
#pragma once

#include "codegen/binding.h"
#include "codegen/finalize.h"
#include "codegen/target_machine.h"
#include "context/compiler_context.h"
#include "context/function_body_builder.h"
#include "intrinsics/intrinsic_functions.h"
#include "intrinsics/intrinsic_names.h"
#include "intrinsics/intrinsic_provider.h"
#include "jit_link/jit_engine.h"

#include <gtest/gtest.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/raw_ostream.h>

#include <cpuid.h>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace zelto_test {

// Every test function is void name(ptr out, ptr a, ptr b, ptr c): it loads its operands
// from a, b and c and stores what it computes at out.
using Kernel = void (*)(void *out, const void *a, const void *b, const void *c);

inline zelto::TargetMachineRecord Record(int32_t cpu, int32_t precision = 0, int32_t mode = 0,
                                         int32_t platform = 2) {
  zelto::TargetMachineRecord record;
  record.platform = platform;
  record.cpu = cpu;
  record.floatPrecision = precision;
  record.floatMode = mode;
  return record;
}

// Whether this host can run code built for an x86 CPU code (other codes: false).
inline bool HostRunsX86Cpu(int32_t cpu) {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d))
    return false;
  const bool sse4 = (c >> 19) & 1, avx = (c >> 28) & 1, fma = (c >> 12) & 1;
  bool avx2 = false;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d))
    avx2 = (b >> 5) & 1;
  switch (cpu) {
  case 0: case 1: case 3: return true;
  case 2: case 4: return sse4;
  case 5: return sse4 && avx;
  case 6: return sse4 && avx && avx2 && fma;
  default: return false;
  }
}

inline std::string VerifierText(const llvm::Module &module) {
  std::string text;
  llvm::raw_string_ostream out(text);
  llvm::verifyModule(module, &out);
  return text;
}

inline std::string PrintValue(const llvm::Value &value) {
  std::string text;
  llvm::raw_string_ostream out(text);
  value.print(out);
  return text;
}

class ProviderJit {
public:
  // The engine's machine: the host (or the x86 CPU code given) with that precision and
  // floating-point mode, for Linux at level 2.
  explicit ProviderJit(int32_t cpu = 0, int32_t precision = 0, int32_t mode = 0)
      : context(zelto::CreateCompilerContext()) {
    zelto::TargetMachineRequest request;
    request.platform = 2;
    request.cpu = cpu;
    request.forJit = true;
    request.optLevel = 2;
    request.floatPrecision = precision;
    request.floatMode = mode;
    machine = zelto::CreateTargetMachineRecord(request);
    jit = zelto::CreateJit(*context, *machine);
  }
  ~ProviderJit() {
    zelto::DestroyJit(jit);
    zelto::DestroyTargetMachineRecord(machine);
    for (llvm::Module *module : kept)
      delete module;
  }
  ProviderJit(const ProviderJit &) = delete;
  ProviderJit &operator=(const ProviderJit &) = delete;

  llvm::LLVMContext &llvm() { return context->llvmContext; }
  const zelto::TargetMachineRecord &hostMachine() const { return *machine; }
  zelto::CompilerContext &compilerContext() { return *context; }

  // A new module bound to the host, owned here until it is run.
  llvm::Module *NewModule(const std::string &name) {
    auto *module = new llvm::Module(name, context->llvmContext);
    zelto::SetTargetMachineForModule(*module, *machine);
    kept.push_back(module);
    return module;
  }

  // Adds name(out, a, b, c) calling the coded operation on operands of the given types;
  // results of void operations (sincos) are the stores the operation makes through out.
  // pointerOperands lists operand positions that receive out (at byte offsets) instead.
  llvm::Function *AddKernel(llvm::Module &module, const std::string &name, uint32_t code,
                            const std::vector<llvm::Type *> &types,
                            const std::vector<int> &outOffsets = {}) {
    llvm::LLVMContext &c = module.getContext();
    llvm::Type *ptr = llvm::PointerType::getUnqual(c);
    auto *kernel = llvm::Function::Create(
        llvm::FunctionType::get(llvm::Type::getVoidTy(c), {ptr, ptr, ptr, ptr}, false),
        llvm::GlobalValue::ExternalLinkage, name, module);
    zelto::FunctionBodyBuilder builder(llvm::BasicBlock::Create(c, "entry", kernel));
    std::vector<llvm::Value *> operands;
    unsigned loaded = 0;
    for (size_t i = 0; i < types.size(); ++i) {
      if (i < outOffsets.size() && outOffsets[i] >= 0) {
        operands.push_back(builder.ir.CreateConstGEP1_32(builder.ir.getInt8Ty(), kernel->getArg(0),
                                                         outOffsets[i]));
        continue;
      }
      operands.push_back(builder.ir.CreateAlignedLoad(types[i], kernel->getArg(1 + loaded++),
                                                      llvm::MaybeAlign(1)));
    }
    llvm::CallInst *call = zelto::EmitCodedIntrinsic(builder, code, operands);
    if (!call->getType()->isVoidTy())
      builder.ir.CreateAlignedStore(call, kernel->getArg(0), llvm::MaybeAlign(1));
    builder.ir.CreateRetVoid();
    return kernel;
  }

  // Offers every declaration to the provider as the optimisation pipeline does (the first
  // three slots, finalising clear).
  static void OfferWithFlagClear(llvm::Module &module, const zelto::TargetMachineRecord &record) {
    for (auto it = module.begin(); it != module.end(); ++it)
      if (it->isDeclaration())
        zelto::OfferToIntrinsicProvider(zelto::kIntrinsicProvider, *it, record, false,
                                        zelto::kLookupSleefFunctionSlot + 1);
  }

  // Hands the module to the engine and returns its kernels by name.
  std::vector<Kernel> Run(llvm::Module *module, const std::vector<std::string> &names) {
    EXPECT_EQ(VerifierText(*module), "");
    kept.erase(std::find(kept.begin(), kept.end(), module));
    zelto::RegisterJitModule(*jit, module);
    std::vector<Kernel> kernels;
    for (const std::string &name : names)
      kernels.push_back(reinterpret_cast<Kernel>(
          zelto::CompileJitFunction(*jit, *module, name.c_str(), nullptr)));
    return kernels;
  }

private:
  std::unique_ptr<zelto::CompilerContext> context;
  zelto::TargetMachineRecord *machine = nullptr;
  zelto::JitRecord *jit = nullptr;
  std::vector<llvm::Module *> kept;
};

// Distance in units in the last place between two floats (NaNs equal each other only).
inline uint32_t UlpDistance(float a, float b) {
  if (a != a || b != b)
    return (a != a) == (b != b) ? 0 : UINT32_MAX;
  int32_t x, y;
  std::memcpy(&x, &a, 4);
  std::memcpy(&y, &b, 4);
  if (x < 0) x = INT32_MIN - x;
  if (y < 0) y = INT32_MIN - y;
  int64_t d = static_cast<int64_t>(x) - y;
  return static_cast<uint32_t>(d < 0 ? -d : d);
}
inline uint64_t UlpDistance(double a, double b) {
  if (a != a || b != b)
    return (a != a) == (b != b) ? 0 : UINT64_MAX;
  int64_t x, y;
  std::memcpy(&x, &a, 8);
  std::memcpy(&y, &b, 8);
  if (x < 0) x = INT64_MIN - x;
  if (y < 0) y = INT64_MIN - y;
  __int128 d = static_cast<__int128>(x) - y;
  return static_cast<uint64_t>(d < 0 ? -d : d);
}

inline uint32_t FloatBits(float f) { uint32_t b; std::memcpy(&b, &f, 4); return b; }
inline float FloatFromBits(uint32_t b) { float f; std::memcpy(&f, &b, 4); return f; }

// xorshift64*: the tests' reproducible source of bit patterns.
struct Random {
  uint64_t state;
  explicit Random(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint64_t Next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 0x2545F4914F6CDD1Dull;
  }
  uint32_t Bits32() { return static_cast<uint32_t>(Next() >> 32); }
  float Float(float low, float high) {
    return low + (high - low) * static_cast<float>((Next() >> 40) * 0x1p-24);
  }
};

} // namespace zelto_test
