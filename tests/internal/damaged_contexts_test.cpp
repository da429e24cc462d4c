// What LLVM failed in the middle of changing is abandoned, not destroyed.
#include "context/compiler_context.h"
#include "context/damaged_contexts.h"

#include <gtest/gtest.h>
#include <llvm/IR/Module.h>

using namespace zelto;

namespace {

TEST(DamagedContexts, DestroyingADamagedContextLeavesItAndItsModulesAlone) {
  CompilerContext *damaged = CreateCompilerContext();
  auto *module = new llvm::Module("kept", damaged->llvmContext);
  MarkContextDamaged(damaged->llvmContext);
  DestroyModuleUnlessDamaged(module);
  DestroyCompilerContextUnlessDamaged(damaged);
  // Neither was released: both can still be read.
  EXPECT_EQ(module->getName(), "kept");
  EXPECT_EQ(&module->getContext(), &damaged->llvmContext);

  // Other contexts are destroyed as usual.
  CompilerContext *sound = CreateCompilerContext();
  DestroyModuleUnlessDamaged(new llvm::Module("released", sound->llvmContext));
  DestroyCompilerContextUnlessDamaged(sound);
}

} // namespace
