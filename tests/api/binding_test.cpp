// Binding modules to target machines: the CPU-code flag, the PIC level, triple and layout.
#include "support/test_support.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Metadata.h>
#include <llvm/Target/TargetMachine.h>

using namespace zelto_test;

namespace {

// Binds modules to target machines made from chosen platform and cpu codes, then reads back what
// the binding left in the module: the cpu-code flag, the PIC level, the triple and the data
// layout. Machine hands out handles that the fixture keeps until TearDown, so a test can bind
// several times without destroying machines itself. The expected triple and layout mostly come
// from the LLVM machine behind the handle.
class BindingTest : public ContextTest {
protected:
  ZeltoTargetMachine Machine(int platform, int cpu, bool forJit = false) {
    machines_.push_back(
        zelto_CreateTargetMachine(platform, "13.0", cpu, forJit, -1, 0, 2, 0, 0, false));
    return machines_.back();
  }
  void TearDown() override {
    for (ZeltoTargetMachine machine : machines_)
      zelto_DestroyTargetMachine(machine);
    ContextTest::TearDown();
  }

  // The module's flag entry: behaviour and value, or nothing.
  struct Flag {
    bool present = false;
    llvm::Module::ModFlagBehavior behavior = llvm::Module::Error;
    uint64_t value = 0;
  };
  // Looks at the fixture's module, not at one a test began itself. An absent flag comes back with
  // value 0, so a test that expects 0 has to check present as well.
  Flag ModuleFlag(llvm::StringRef name) {
    llvm::SmallVector<llvm::Module::ModuleFlagEntry, 8> flags;
    M(module)->getModuleFlagsMetadata(flags);
    Flag result;
    for (const llvm::Module::ModuleFlagEntry &entry : flags) {
      if (entry.Key->getString() != name)
        continue;
      // The loop goes on after a match, so that a second entry of the same name fails the test.
      EXPECT_FALSE(result.present) << "two flags named " << name.str();
      result.present = true;
      result.behavior = entry.Behavior;
      result.value = llvm::mdconst::extract<llvm::ConstantInt>(entry.Val)->getZExtValue();
    }
    return result;
  }

private:
  std::vector<ZeltoTargetMachine> machines_;
};

// The reference is good until TearDown destroys the machine.
llvm::TargetMachine &LLVMMachine(ZeltoTargetMachine handle) {
  // The record begins with its LLVM target machine.
  return **reinterpret_cast<llvm::TargetMachine **>(handle);
}

} // namespace

TEST_F(BindingTest, RecordsCpuCodeTripleAndDataLayout) {
  ZeltoTargetMachine machine = Machine(9, 11);
  zelto_SetTargetMachineForModule(module, machine);
  Flag cpu = ModuleFlag("morva.zelto.target.meta");
  ASSERT_TRUE(cpu.present);
  EXPECT_EQ(cpu.behavior, llvm::Module::Override);
  EXPECT_EQ(cpu.value, 11u);
  EXPECT_EQ(M(module)->getTargetTriple(), LLVMMachine(machine).getTargetTriple());
  EXPECT_EQ(M(module)->getDataLayout(), LLVMMachine(machine).createDataLayout());
  EXPECT_FALSE(ModuleFlag("PIC Level").present);
  EXPECT_MODULE_VALID(module);
}

TEST_F(BindingTest, ResolvedAutoIsRecordedAheadOfTimeAndZeroForTheEngine) {
  zelto_SetTargetMachineForModule(module, Machine(2, 0));
  EXPECT_EQ(ModuleFlag("morva.zelto.target.meta").value, 4u);
  ZeltoModule jitModule = zelto_BeginModule(context, "jit");
  zelto_SetTargetMachineForModule(jitModule, Machine(2, 0, /*forJit=*/true));
  // Read straight from jitModule, as ModuleFlag would look at the fixture's module, where the
  // value is 4.
  auto *flag = llvm::mdconst::extract<llvm::ConstantInt>(
      M(jitModule)->getModuleFlag("morva.zelto.target.meta"));
  EXPECT_EQ(flag->getZExtValue(), 0u);
  zelto_DestroyModule(jitModule);
}

TEST_F(BindingTest, SecondBindingKeepsCpuCodeButTakesTripleAndLayout) {
  zelto_SetTargetMachineForModule(module, Machine(2, 6));
  ZeltoTargetMachine second = Machine(9, 9);
  // The second machine has cpu 9, yet the flag stays at the 6 of the first binding.
  zelto_SetTargetMachineForModule(module, second);
  EXPECT_EQ(ModuleFlag("morva.zelto.target.meta").value, 6u);
  EXPECT_EQ(M(module)->getTargetTriple().str(), "aarch64--linux-android");
  EXPECT_EQ(M(module)->getDataLayout(), LLVMMachine(second).createDataLayout());
}

TEST_F(BindingTest, PicLevelOnPlayStationAndAndroidArmv7) {
  struct Case {
    int platform, cpu;
    bool pic;
  } cases[] = {{5, 4, true}, {16, 6, true}, {3, 8, true}, {3, 9, false},
               {3, 10, false}, {2, 4, false}, {9, 9, false}, {13, 8, false}};
  // Neither code decides alone: platform 3 gives BigPIC with cpu 8 but not with 9 or 10, and cpu 8
  // does not give it on platform 13.
  for (const Case &c : cases) {
    ZeltoModule bound = zelto_BeginModule(context, "bound");
    zelto_SetTargetMachineForModule(bound, Machine(c.platform, c.cpu));
    EXPECT_EQ(M(bound)->getPICLevel(), c.pic ? llvm::PICLevel::BigPIC : llvm::PICLevel::NotPIC)
        << "platform " << c.platform << " cpu " << c.cpu;
    zelto_DestroyModule(bound);
  }
}

TEST_F(BindingTest, ExistingPicLevelStays) {
  M(module)->setPICLevel(llvm::PICLevel::SmallPIC);
  // Platform 5 gets BigPIC in the cases above, with cpu 4; a level set before the binding is kept
  // instead.
  zelto_SetTargetMachineForModule(module, Machine(5, 3));
  EXPECT_EQ(M(module)->getPICLevel(), llvm::PICLevel::SmallPIC);
  EXPECT_MODULE_VALID(module);
}
