// Which lowering an emulated operation gets: the x86 instruction only where the module's CPU
// has it (the scalar compare's predicates 8 to 31 need AVX, the gathers AVX2, BEXTR BMI), the
// portable form everywhere else; the memory rows' alignment and non-temporal marks; and the
// requests that do not apply, which give null and emit nothing.
#include "api/body_builder_fixture.h"
#include "api/object_files.h"
#include "emulated_case_module.h"

#include <llvm/IR/Instructions.h>

#include <set>
#include <string>
#include <vector>

using namespace zelto_test;

namespace {

// Checks lowering by looking at the IR that gets built; nothing here runs an emulated operation or
// compares its result. The path test builds a module around one table instance for a given
// platform and CPU, gathers the names its case function calls, then also writes an object from
// that module. The fixture tests skip the table and send requests straight to a body builder,
// judging them by the returned value, the growth of the entry block, or the alignment and metadata
// of the instruction.
constexpr int32_t kLinux = 2, kBareLinux = 13, kWasm = 7;

// The result is the index in kEmulatedInstances, which also forms the name of the case function,
// so it must not be replaced by a position in some smaller selection. A miss records a failure and
// yields 0, so the caller carries on with an unrelated instance and its later failures mean
// nothing.
size_t FindInstance(const char *row, int32_t immediate) {
  for (size_t i = 0; i < kEmulatedInstanceCount; ++i)
    if (std::string(kEmulatedInstances[i].row) == row &&
        kEmulatedInstances[i].immediate == immediate)
      return i;
  ADD_FAILURE() << "no instance of " << row << " with immediate " << immediate;
  return 0;
}

// The functions the case function of the instance calls.
std::set<std::string> Callees(ZeltoModule module, size_t instance) {
  std::set<std::string> names;
  // The function must exist in the module: it is dereferenced unchecked. Builds with constant
  // inputs append the set to this name, so this lookup suits only builds without them.
  for (const llvm::BasicBlock &block :
       *M(module)->getFunction("zt_case_" + std::to_string(instance)))
    for (const llvm::Instruction &instruction : block)
      if (auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction))
        if (const llvm::Function *callee = call->getCalledFunction())
          names.insert(callee->getName().str());
  return names;
}

struct LoweringPath {
  const char *row;
  int32_t immediate;
  int32_t platform, cpu;
  const char *x86Callee; // empty: no x86 intrinsic at all
  // Checked both ways: false demands that no masked gather is called.
  bool maskedGather;
};

TEST(EmulatedLoweringPaths, X86InstructionsOnlyWhereTheCpuHasThem) {
  // Rows come in groups that straddle a boundary. Predicate 3 of the scalar compare uses the x86
  // call on CPU 3 already, while predicate 8 has none on CPUs 3 but has it on CPU 5; the 128-bit
  // gather changes from a masked gather on CPU 5 to the AVX2 call on CPU 6.
  const LoweringPath paths[] = {
      {"wrapped.cmp.sd", 3, kLinux, 3, "llvm.x86.sse2.cmp.sd", false},
      {"wrapped.cmp.sd", 8, kLinux, 3, "", false},
      {"wrapped.cmp.sd", 31, kLinux, 4, "", false},
      {"wrapped.cmp.sd", 8, kLinux, 5, "llvm.x86.sse2.cmp.sd", false},
      {"wrapped.cmp.sd", 3, kBareLinux, 1, "llvm.x86.sse2.cmp.sd", false},
      {"wrapped.cmp.sd", 3, kBareLinux, 9, "", false},
      {"wrapped.cmp.sd", 3, kWasm, 7, "", false},
      {"gather_i32_f32_128", 4, kLinux, 6, "llvm.x86.avx2.gather.d.ps", false},
      {"gather_i32_f32_128", 4, kLinux, 5, "", true},
      {"mask_gather_i64_i64_256", 8, kLinux, 6, "llvm.x86.avx2.gather.q.q.256", false},
      {"mask_gather_i64_i64_256", 8, kBareLinux, 1, "", true},
      {"mask_gather_i64_i64_256", 8, kBareLinux, 9, "", true},
      {"gather_i64_f32_128", 1, kWasm, 7, "", true},
      {"emulated.bextr", -1, kLinux, 6, "llvm.x86.bmi.bextr.32", false},
      {"emulated.bextr", -1, kLinux, 5, "", false},
      {"emulated.bextr", -1, kBareLinux, 8, "", false},
  };
  for (const LoweringPath &path : paths) {
    const std::string what = std::string(path.row) + " " + std::to_string(path.immediate) +
                             " on CPU " + std::to_string(path.cpu);
    ZeltoContext context = zelto_CreateContext();
    // WebAssembly needs its own object format, 3; the Linux platforms take 0.
    ZeltoTargetMachine machine = zelto_CreateTargetMachine(
        path.platform, "", path.cpu, false, path.platform == kWasm ? 3 : 0, 0, 2, 0, 0, false);
    CaseModuleRequest request;
    const size_t instance = FindInstance(path.row, path.immediate);
    request.only = {instance};
    CaseModule built = BuildCaseModule(context, machine, "paths", request);
    EXPECT_TRUE(built.unbuilt.empty()) << what;
    EXPECT_EQ(VerifierErrors(built.module), "") << what;
    const std::set<std::string> callees = Callees(built.module, instance);
    // With an empty x86Callee this rejects every x86 intrinsic, since no callee name equals the
    // empty string. It cannot notice an expected call that is absent, which is why the next check
    // looks for it.
    for (const std::string &callee : callees)
      if (llvm::StringRef(callee).starts_with("llvm.x86."))
        EXPECT_EQ(callee, path.x86Callee) << what;
    if (*path.x86Callee)
      EXPECT_TRUE(callees.count(path.x86Callee)) << what;
    // Matched by prefix because LLVM appends the vector and pointer types to the name of this
    // overloaded intrinsic.
    bool gathers = false;
    for (const std::string &callee : callees)
      gathers |= llvm::StringRef(callee).starts_with("llvm.masked.gather");
    EXPECT_EQ(gathers, path.maskedGather) << what;
    // Code generation for the CPU accepts what was emitted.
    std::string object;
    zelto_WriteModuleObjectToMemory(machine, built.module, &object, detail::AppendBytes,
                                    detail::OverwriteBytes);
    EXPECT_FALSE(object.empty()) << what;
    // The module goes before its context, because an LLVM module must not outlive the context that
    // holds its types.
    zelto_DestroyModule(built.module);
    zelto_DestroyTargetMachine(machine);
    zelto_DestroyContext(context);
  }
}

class EmulatedRequests : public BodyBuilderTest {
protected:
  ZeltoValue Request(const char *row, const std::vector<ZeltoValue> &a, int32_t immediate) {
    // The library has a separate entry point for each argument count.
    switch (a.size()) {
    case 1:
      return zelto_Intrinsic_byname1(body, row, a[0], immediate, 0, 0, nullptr);
    case 2:
      return zelto_Intrinsic_byname2(body, row, a[0], a[1], immediate, 0, 0, nullptr);
    case 4:
      return zelto_Intrinsic_byname4(body, row, a[0], a[1], a[2], a[3], immediate, 0, 0, nullptr);
    default:
      // Null is also what the refusal test expects, so without this failure a case with an
      // unsupported count would pass without any request being made.
      ADD_FAILURE() << "no request of " << a.size() << " arguments";
      return nullptr;
    }
  }
};

TEST_F(EmulatedRequests, ThatDoNotApplyGiveNullAndEmitNothing) {
  // The last parameter differs from the fourth only in its lane count, 8 instead of 4, which makes
  // it a mask of the wrong size for a 128-bit gather.
  Begin(Ty(0), {Vec(9, 16), Vec(13, 4), Vec(14, 2), Vec(11, 4), Ptr(), F32(), Vec(11, 8)});
  ZeltoValue bytes = Arg(0), floats = Arg(1), doubles = Arg(2), ints = Arg(3), pointer = Arg(4),
             scalar = Arg(5), wide = Arg(6);
  struct Case {
    const char *what;
    const char *row;
    std::vector<ZeltoValue> arguments;
    int32_t immediate;
  };
  // Values sit at or near the edge of the accepted range: 32 is the first comparison code past 31,
  // and 512 + 2 sets bit 9 while bit 8 (256) stays clear.
  const Case cases[] = {
      {"a split shuffle of 16 lanes", "generic_shufflevector_split", {bytes, bytes}, 27},
      {"an x86 comparison code past 31", "generic_fcmp", {floats, floats}, 32},
      {"bit 9 without bit 8", "generic_fcmp", {floats, floats}, 512 + 2},
      {"a scalar comparison code past 31", "wrapped.cmp.sd", {doubles, doubles}, 32},
      {"a negative scalar comparison code", "wrapped.cmp.sd", {doubles, doubles}, -2},
      {"a gather scale of 3", "gather_i32_f32_128", {pointer, ints}, 3},
      {"a gather scale of 16", "mask_gather_i32_f32_128", {floats, pointer, ints, floats}, 16},
      {"gather indices of another size", "gather_i32_f32_256", {pointer, ints}, 4},
      {"a gather mask of another size",
       "mask_gather_i32_f32_128",
       {floats, pointer, ints, wide},
       4},
      {"a widening factor of 0", "generic_sext", {bytes}, 0},
      {"a negative widening factor", "generic_zext", {bytes}, -2},
      {"a widening factor past the lanes", "generic_zext_expand", {bytes}, 32},
      {"a splat over no lanes", "generic_splat", {scalar}, 0},
      {"a broadcast over no lanes", "emulated.broadcast_f", {pointer}, 0},
  };
  llvm::BasicBlock &entry = F(function)->getEntryBlock();
  for (const Case &c : cases) {
    // Null alone would not reveal a lowering that emitted a cast or splat before giving up, so the
    // instruction count must stay the same too.
    const size_t before = entry.size();
    EXPECT_EQ(Request(c.row, c.arguments, c.immediate), nullptr) << c.what;
    EXPECT_EQ(entry.size(), before) << c.what;
  }
  Return();
  EXPECT_MODULE_VALID(module);
}

// A module that is not bound to a target machine has no CPU to ask: the lowerings that may
// use an x86 instruction take their portable form.
TEST_F(EmulatedRequests, UnboundModulesGetThePortableForm) {
  Begin(Vec(14, 2), {Vec(14, 2), Vec(14, 2)});
  // Predicate 3 gets the x86 call even on CPU 3 in the path test, so its absence here comes from
  // the missing machine and not from the predicate.
  ZeltoValue compared =
      zelto_Intrinsic_byname2(body, "wrapped.cmp.sd", Arg(0), Arg(1), 3, 0, 0, nullptr);
  ASSERT_NE(compared, nullptr);
  Return(compared);
  EXPECT_MODULE_VALID(module);
  // Calling an intrinsic requires its declaration in the module, so scanning the declarations
  // covers every call.
  for (const llvm::Function &declared : *M(module))
    EXPECT_FALSE(declared.getName().starts_with("llvm.x86.")) << declared.getName().str();
}

// The store and the loads: alignment 1 and no mark below immediate 1, the natural alignment
// and "nontemporal" (!{i32 1}) from 1 on.
TEST_F(EmulatedRequests, MemoryRowsMarkNonTemporalAccesses) {
  Begin(Ty(0), {Ptr(), Vec(13, 4)});
  struct Access {
    const char *row;
    int32_t immediate;
    uint64_t alignment;
    bool nonTemporal;
  };
  // Immediate 3 shows that the mark does not depend on the value being exactly 1.
  const Access accesses[] = {{"generic_store", 0, 1, false},
                             {"generic_store", 1, 16, true},
                             {"generic_load_int4", 0, 1, false},
                             {"generic_load_int4", 3, 16, true},
                             {"generic_load_int8", 1, 32, true}};
  for (const Access &access : accesses) {
    const bool store = std::string(access.row) == "generic_store";
    ZeltoValue made =
        store ? zelto_Intrinsic_byname2(body, access.row, Arg(0), Arg(1), access.immediate, 0, 0,
                                        nullptr)
              : zelto_Intrinsic_byname1(body, access.row, Arg(0), access.immediate, 0, 0, nullptr);
    auto *instruction = llvm::dyn_cast_or_null<llvm::Instruction>(V(made));
    ASSERT_NE(instruction, nullptr) << access.row;
    // Stores and loads have no common getAlign in LLVM, hence the two casts.
    EXPECT_EQ(store ? llvm::cast<llvm::StoreInst>(instruction)->getAlign().value()
                    : llvm::cast<llvm::LoadInst>(instruction)->getAlign().value(),
              access.alignment)
        << access.row << " " << access.immediate;
    llvm::MDNode *mark = instruction->getMetadata(llvm::LLVMContext::MD_nontemporal);
    EXPECT_EQ(mark != nullptr, access.nonTemporal) << access.row << " " << access.immediate;
    if (mark) {
      auto *one = llvm::mdconst::extract<llvm::ConstantInt>(mark->getOperand(0));
      EXPECT_TRUE(one->getType()->isIntegerTy(32) && one->isOne());
    }
  }
  Return();
  EXPECT_MODULE_VALID(module);
}

} // namespace
