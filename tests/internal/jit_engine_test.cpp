// The engine's record of loaded functions and its resolver of missing symbols.
#include "context/compiler_context.h"
#include "jit_link/jit_engine.h"
#include "jit_link/jit_symbol_resolver.h"
#include "codegen/binding.h"
#include "codegen/target_machine.h"

#include <gtest/gtest.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/Support/DynamicLibrary.h>

#include <cmath>
#include <cstring>
#include <memory>

using namespace zelto;

namespace {
// i32 name() { return value; }
void DefineConstant(llvm::Module &module, const char *name, int value) {
  llvm::LLVMContext &context = module.getContext();
  auto *function = llvm::Function::Create(
      llvm::FunctionType::get(llvm::Type::getInt32Ty(context), false),
      llvm::GlobalValue::ExternalLinkage, name, module);
  // The builder starts at the end of the new block, so the return added next is its only
  // instruction and the terminator LLVM demands of each block.
  llvm::IRBuilder<> ir(llvm::BasicBlock::Create(context, "entry", function));
  ir.CreateRet(ir.getInt32(value));
}
} // namespace

// Every function symbol of a loaded object is recorded once, in load order, with its size
// and where the engine put it; the list keeps growing with later objects.
TEST(JitEventListener, RecordsTheFunctionsOfLoadedObjects) {
  std::unique_ptr<CompilerContext> context(CreateCompilerContext());
  TargetMachineRequest request;
  request.platform = 2;
  request.forJit = true;
  request.optLevel = 2;
  TargetMachineRecord *record = CreateTargetMachineRecord(request);
  JitRecord *jit = CreateJit(*context, *record);

  auto *first = new llvm::Module("first", context->llvmContext);
  DefineConstant(*first, "one", 1);
  DefineConstant(*first, "two", 2);
  SetTargetMachineForModule(*first, *record);
  RegisterJitModule(*jit, first);
  // Asking for one function loads the whole module: the list below already holds "two" although
  // only "one" was requested.
  uint64_t one = CompileJitFunction(*jit, *first, "one", nullptr);
  ASSERT_NE(one, 0u);

  // This is a reference, not a copy, so the same variable shows the third entry once the second
  // module is loaded.
  const std::vector<JitLoadedFunction> &functions = jit->listener->functions();
  ASSERT_EQ(functions.size(), 2u);
  EXPECT_EQ(functions[0].name, "one");
  EXPECT_EQ(functions[1].name, "two");
  EXPECT_EQ(functions[0].address, one);
  // This second request has to find the code already loaded. If it loaded the object again, the
  // list would hold more than three entries further down.
  EXPECT_EQ(functions[1].address, CompileJitFunction(*jit, *first, "two", nullptr));
  for (const JitLoadedFunction &function : functions) {
    // mov eax, imm32; ret at the least.
    EXPECT_GE(function.size, 6u) << function.name;
    // A loose ceiling: returning a constant takes a few bytes, so a size that covered a whole page
    // would fail here.
    EXPECT_LT(function.size, 64u) << function.name;
  }
  // Running the code proves that the address is an executable entry point, which a non-zero number
  // alone does not.
  EXPECT_EQ(reinterpret_cast<int (*)()>(static_cast<uintptr_t>(one))(), 1);

  auto *second = new llvm::Module("second", context->llvmContext);
  DefineConstant(*second, "three", 3);
  SetTargetMachineForModule(*second, *record);
  RegisterJitModule(*jit, second);
  ASSERT_NE(CompileJitFunction(*jit, *second, "three", nullptr), 0u);
  ASSERT_EQ(functions.size(), 3u);
  EXPECT_EQ(functions[2].name, "three");

  // The engine was created from the context and the record, so it goes while both still exist. The
  // context goes last, when its unique_ptr leaves scope.
  DestroyJit(jit);
  DestroyTargetMachineRecord(record);
}

// The forms with one more leading underscore are the names C symbols have in Mach-O objects, and
// both forms must lead to the same routine.
TEST(ResolveMissingJitSymbol, KnownRoutinesThenTheProcess) {
  EXPECT_EQ(ResolveMissingJitSymbol("memset"), reinterpret_cast<void *>(&std::memset));
  EXPECT_EQ(ResolveMissingJitSymbol("_memset"), reinterpret_cast<void *>(&std::memset));
  EXPECT_EQ(ResolveMissingJitSymbol("memcpy"), reinterpret_cast<void *>(&std::memcpy));
  EXPECT_EQ(ResolveMissingJitSymbol("_memcpy"), reinterpret_cast<void *>(&std::memcpy));
  EXPECT_EQ(ResolveMissingJitSymbol("memmove"), reinterpret_cast<void *>(&std::memmove));
  EXPECT_EQ(ResolveMissingJitSymbol("_memmove"), reinterpret_cast<void *>(&std::memmove));

  // Checked by result instead of by address: 7.5 = 3 * 2 + 1.5.
  auto *fmodf = reinterpret_cast<float (*)(float, float)>(ResolveMissingJitSymbol("fmodf"));
  EXPECT_FLOAT_EQ(fmodf(7.5f, 2.0f), 1.5f);
  for (const char *name : {"__bzero", "___bzero"}) {
    auto *clear = reinterpret_cast<void (*)(void *, size_t)>(ResolveMissingJitSymbol(name));
    char bytes[4] = {'a', 'b', 'c', 'd'};
    // Clears only the two middle bytes; 'a' and 'd' stand guard on both sides, so a wrong start or
    // length shows up in the comparison.
    clear(bytes + 1, 2);
    EXPECT_EQ(std::memcmp(bytes, "a\0\0d", 4), 0) << name;
  }
  // Anything else comes from the process's own symbols.
  llvm::sys::DynamicLibrary::LoadLibraryPermanently(nullptr);
  // The null file name above makes LLVM search the running program itself, hence the address this
  // test was linked with.
  EXPECT_EQ(ResolveMissingJitSymbol("strlen"), reinterpret_cast<void *>(&::strlen));
}

// The statement runs in a child process, so its abort does not end the test run, and the text is
// matched against what the child wrote to stderr.
TEST(ResolveMissingJitSymbolDeathTest, UnknownSymbolIsFatal) {
  EXPECT_DEATH(ResolveMissingJitSymbol("zelto_test_symbol_nobody_defines"),
               "LLVM ERROR: Attempt to call to an unresolved external function: "
               "zelto_test_symbol_nobody_defines");
}
