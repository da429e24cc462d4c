// The Arm Neon rows of the emulated-operation table asked for by name: values the lowerings
// fold to on constant operands (lane selection, shifts by the whole width, the Armv8.0 forms
// of SQRDMLAH, SDOT and the half-precision conversions), the intrinsics they call, which
// form each CPU code gets, and the requests that give null with nothing emitted: modules not
// for AArch64 and immediates the instructions cannot encode. Running every row against the
// ACLE intrinsics is tests/neon/run_emulated_neon.py.
#include "context/handles.h"
#include "intrinsics/emulated_intrinsic_table.h"
#include "intrinsics/emulated_neon_lowering.h"
#include "support/test_support.h"

#include <llvm/ADT/APFloat.h>
#include <llvm/Analysis/ConstantFolding.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>

#include <cmath>
#include <string>
#include <type_traits>
#include <vector>

using namespace zelto_test;

namespace {

// Platform and CPU codes as zelto_CreateTargetMachine takes them. The two sets are separate number
// ranges, so a 2 or an 8 means something only together with the parameter it is passed for.
constexpr int32_t kLinux = 13, kX64Linux = 2;
constexpr int32_t kArmv7a = 8, kArmv8a = 9, kArmv8aHalfFp = 11, kArmv9a = 12, kX64Sse4 = 4;

// Begin has to run before ByName, Opaque, CallsOf or Instructions, because they work on the body
// and function it sets. A non-null body means that a function is still open. The counts and
// searches look at the entry block alone, which is enough because the tests emit straight-line
// code.
class EmulatedNeonTest : public ContextTest {
protected:
  // A test may finish, or stop at a failed ASSERT, with its function still open, so the body is
  // closed here first. The target machines go next, and the base class tears down the rest last.
  void TearDown() override {
    if (body)
      End();
    for (ZeltoTargetMachine machine : machines)
      zelto_DestroyTargetMachine(machine);
    ContextTest::TearDown();
  }

  llvm::LLVMContext &Llvm() { return M(module)->getContext(); }

  // Binds the module to the CPU code (unless it is -1) and begins a void function.
  void Begin(int32_t cpu, int32_t platform = kLinux) {
    // With -1 no target machine is created and the module stays unbound, which is itself one of
    // the tested cases. The fixture owns each machine it creates and keeps it until TearDown, so a
    // test can begin several modules one after another.
    if (cpu >= 0) {
      machines.push_back(
          zelto_CreateTargetMachine(platform, "", cpu, false, -1, 0, 2, 0, 0, false));
      zelto_SetTargetMachineForModule(module, machines.back());
    }
    ZeltoFunctionDeclBuilder decl =
        zelto_BeginFunction(module, zelto_GetBuiltinType(context, 0), 0, "f");
    function = zelto_EndFunction(decl);
    body = zelto_BeginFunctionBody(function, nullptr);
  }
  void End() {
    zelto_Return(body, nullptr);
    zelto_EndFunctionBody(body);
    // Clearing the pointer keeps TearDown from ending the same body a second time.
    body = nullptr;
  }

  // The number of operands selects the entry point. It must be one to three, since the default
  // case reads h[2]. The result is null when the request is refused.
  llvm::Value *ByName(const char *name, const std::vector<llvm::Value *> &a, int32_t imm) {
    std::vector<ZeltoValue> h;
    for (llvm::Value *value : a)
      h.push_back(toHandle(value));
    switch (a.size()) {
    case 1: return V(zelto_Intrinsic_byname1(body, name, h[0], imm, 0, 0, nullptr));
    case 2: return V(zelto_Intrinsic_byname2(body, name, h[0], h[1], imm, 0, 0, nullptr));
    default: return V(zelto_Intrinsic_byname3(body, name, h[0], h[1], h[2], imm, 0, 0, nullptr));
    }
  }

  // Taken before and after a request, this count shows whether the request emitted anything.
  // Operands made with Opaque add a load each, so they have to exist before the first count.
  size_t Instructions() { return F(function)->getEntryBlock().size(); }
  // The function's calls of functions whose names begin with the prefix.
  std::vector<llvm::CallInst *> CallsOf(llvm::StringRef prefix) {
    std::vector<llvm::CallInst *> calls;
    for (llvm::Instruction &instruction : F(function)->getEntryBlock())
      if (auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction))
        if (call->getCalledFunction()->getName().starts_with(prefix))
          calls.push_back(call);
    return calls;
  }

  // The constant the value folds to (LLVM's constant folder over the instructions emitted
  // for it), or null.
  llvm::Constant *Fold(llvm::Value *value) {
    // Works from the leaves up: a constant is folded as it stands, while an instruction first has
    // its operands folded and is then evaluated on the results. One operand that does not fold
    // makes the whole value null. A null argument also gives null, so a refused row shows up as a
    // failed comparison and not as a crash.
    const llvm::DataLayout &layout = M(module)->getDataLayout();
    if (auto *constant = llvm::dyn_cast_or_null<llvm::Constant>(value))
      return llvm::ConstantFoldConstant(constant, layout);
    auto *instruction = llvm::dyn_cast_or_null<llvm::Instruction>(value);
    if (!instruction)
      return nullptr;
    llvm::SmallVector<llvm::Constant *, 4> operands;
    for (llvm::Value *operand : instruction->operands()) {
      llvm::Constant *folded = Fold(operand);
      if (!folded)
        return nullptr;
      operands.push_back(folded);
    }
    return llvm::ConstantFoldInstOperands(instruction, operands, layout);
  }

  // Constants.
  template <typename T> llvm::Constant *Lanes(std::vector<T> values) {
    // ConstantDataVector takes arrays of unsigned elements, so signed lanes are converted bit for
    // bit: an int8_t of -1 is stored as 255. Signed and unsigned lists with equal bits therefore
    // give the same constant.
    std::vector<std::make_unsigned_t<T>> bits(values.begin(), values.end());
    return llvm::ConstantDataVector::get(Llvm(), llvm::ArrayRef(bits));
  }
  // IR integers carry no sign, so I16(-1) also serves as the expected value 65535 of the unsigned
  // conversions.
  llvm::Constant *I16(int16_t value) {
    return llvm::ConstantInt::get(llvm::Type::getInt16Ty(Llvm()), value, true);
  }
  llvm::Constant *I32(int32_t value) {
    return llvm::ConstantInt::get(llvm::Type::getInt32Ty(Llvm()), value, true);
  }
  // Rounds to the nearest half, ties to even, and ignores whether precision was lost. The expected
  // 65535/65536 relies on this: the largest half below 1 is 1 - 2^-11, so the constant becomes
  // 1.0.
  llvm::Constant *Half(double value) {
    bool lost;
    llvm::APFloat half(value);
    half.convert(llvm::APFloat::IEEEhalf(), llvm::APFloat::rmNearestTiesToEven, &lost);
    return llvm::ConstantFP::get(Llvm(), half);
  }
  // A value the folder knows nothing of: a load of an external global.
  llvm::Value *Opaque(llvm::Type *type) {
    // Without an initializer the global is a mere declaration, so its load cannot be folded. The
    // counter gives each global its own name and keeps running when a test replaces its module.
    auto *global = new llvm::GlobalVariable(*M(module), type, false,
                                            llvm::GlobalValue::ExternalLinkage, nullptr,
                                            "opaque" + std::to_string(opaque++));
    return V(zelto_Load(body, toHandle(type), toHandle(global), 0, false, false,
                        false, false));
  }
  llvm::Type *VectorOf(llvm::Type *element, unsigned lanes) {
    return llvm::FixedVectorType::get(element, lanes);
  }
  llvm::Type *I16x4() { return VectorOf(llvm::Type::getInt16Ty(Llvm()), 4); }

  std::vector<ZeltoTargetMachine> machines;
  ZeltoValue function = nullptr;
  ZeltoFunctionBodyBuilder body = nullptr;
  int opaque = 0;
};

// Rows whose lowerings fold on constant operands (on the CPU code without rdm, fullfp16 and
// dotprod, where all of them are IR), with the values the instructions give.
TEST_F(EmulatedNeonTest, ConstantOperandsFoldToTheInstructionsValues) {
  Begin(kArmv8a);
  // The expected constant is compared by pointer, which works because LLVM keeps a single object
  // for equal constants of one type within a context.
  struct Case {
    const char *what;
    const char *row;
    std::vector<llvm::Value *> operands;
    int32_t immediate;
    llvm::Constant *expected;
  };
  // Two rows pack two numbers into the immediate. For vcopy.lane 35 is 2 * 16 + 3, source lane 2
  // and destination lane 3; for vdup.lane 66 is 4 * 16 + 2, four lanes filled from lane 2. In the
  // vsra case -128 shifted by 8 is -1, which on 1 gives 0. In the vqrdmlsh case lane 1 is (-1 <<
  // 16) - 2^31 + 2^15 >> 16, or -32769, which saturates to -32768. Half -1.75 with one fraction
  // bit is -3.5, cut to -3.
  const std::vector<Case> cases = {
      {"lane 2 of b into lane 3 of a (35)", "emulated.vcopy.lane",
       {Lanes<int32_t>({10, 11, 12, 13}), Lanes<int32_t>({20, 21, 22, 23})}, 35,
       Lanes<int32_t>({10, 11, 12, 22})},
      {"4 lanes of a[2] (66)", "emulated.vdup.lane", {Lanes<int32_t>({10, 11, 12, 13})}, 66,
       Lanes<int32_t>({12, 12, 12, 12})},
      {"lanes 3 to 6 of a then b", "emulated.vext",
       {Lanes<int16_t>({0, 1, 2, 3}), Lanes<int16_t>({4, 5, 6, 7})}, 3,
       Lanes<int16_t>({3, 4, 5, 6})},
      // Shifting right by the width: the sign in every bit, or nothing.
      {"signed shift right by 8 and accumulate", "emulated.vsra",
       {Lanes<int8_t>({1, 1, 1, 1, 1, 1, 1, 1}), Lanes<int8_t>({-128, 127, -1, 0, 1, -2, 5, -5})},
       8, Lanes<int8_t>({0, 1, 0, 1, 1, 0, 1, 0})},
      {"unsigned shift right by 16 and accumulate", "emulated.vlsra",
       {Lanes<uint16_t>({7, 8, 9, 10}), Lanes<uint16_t>({0xFFFF, 0x8000, 1, 0})}, 16,
       Lanes<uint16_t>({7, 8, 9, 10})},
      {"unsigned widening shift by 8", "emulated.vushll",
       {Lanes<uint8_t>({255, 128, 1, 0, 255, 2, 3, 4})}, 8,
       Lanes<uint16_t>({0xFF00, 0x8000, 0x100, 0, 0xFF00, 0x200, 0x300, 0x400})},
      // SQRDMLAH rounds and saturates once: (-1 << 16) + 2 * 2^30 + 2^15 >> 16 is 32767.
      {"rounding doubling accumulate", "emulated.vqrdmlah.lane",
       {Lanes<int16_t>({-1, 0, 1, 100}), Lanes<int16_t>({-32768, -32768, 16384, 3}),
        Lanes<int16_t>({0, 0, 0, -32768})},
       3, Lanes<int16_t>({32767, 32767, -16383, 97})},
      {"rounding doubling subtract", "emulated.vqrdmlsh.lane",
       {Lanes<int16_t>({0, -1, 1, 100}), Lanes<int16_t>({-32768, -32768, 16384, 3}),
        Lanes<int16_t>({-32768, 0, 0, 0})},
       0, Lanes<int16_t>({-32768, -32768, 16385, 103})},
      {"rounding doubling accumulate, 32-bit scalars", "emulated.vqrdmlahs.lane",
       {I32(-1), I32(INT32_MIN), Lanes<int32_t>({0, INT32_MIN})}, 1, I32(INT32_MAX)},
      {"rounding doubling subtract, 16-bit scalars", "emulated.vqrdmlshh.lane",
       {I16(0), I16(-32768), Lanes<int16_t>({-32768, 0, 0, 0})}, 0, I16(-32768)},
      // Group 1 of b is (1, -1, 2, -2): 1*1 - 2 + 6 - 8 = -3 on 100, 4 - 3 + 4 - 8 on 0.
      {"signed dot product by lane 1", "emulated.sdot.lane",
       {Lanes<int32_t>({100, 0}), Lanes<int8_t>({1, 2, 3, 4, 4, 3, 2, 4}),
        Lanes<int8_t>({9, 9, 9, 9, 1, -1, 2, -2})},
       1, Lanes<int32_t>({97, -3})},
      {"unsigned dot product by lane 0", "emulated.udot.lane",
       {Lanes<uint32_t>({1, 2}), Lanes<uint8_t>({255, 255, 255, 255, 0, 1, 0, 1}),
        Lanes<uint8_t>({255, 255, 255, 255, 7, 7, 7, 7})},
       0, Lanes<uint32_t>({1 + 4 * 65025, 2 + 510})},
      // Half to fixed point rounds toward zero and saturates to 16 bits.
      {"half to signed fixed point, 1 bit", "emulated.vcvth.h2s.n", {Half(-1.75)}, 1, I16(-3)},
      {"half to signed fixed point, saturated", "emulated.vcvth.h2s.n", {Half(65504)}, 16,
       I16(32767)},
      {"half to unsigned fixed point of a negative", "emulated.vcvth.h2u.n", {Half(-3)}, 4,
       I16(0)},
      {"half to unsigned integer of infinity", "emulated.vcvth.h2u", {Half(INFINITY)}, -1,
       I16(-1)},
      {"signed fixed point to half", "emulated.vcvth.s2h.n", {I16(-32768)}, 16, Half(-0.5)},
      {"unsigned fixed point to half", "emulated.vcvth.u2h.n", {I16(-1)}, 16,
       Half(65535.0 / 65536.0)},
  };
  for (const Case &c : cases) {
    // The row is emitted as ordinary instructions even though its operands are constants. Folding
    // happens afterwards, so the check covers the value they compute and leaves their shape free.
    llvm::Value *result = ByName(c.row, c.operands, c.immediate);
    llvm::Constant *folded = Fold(result);
    EXPECT_EQ(folded, c.expected) << c.what << ": "
                                  << (result ? PrintIR(result) : std::string("null"));
  }
}

// The intrinsics the rows call, with their operands.
TEST_F(EmulatedNeonTest, RowsCallTheAArch64Intrinsics) {
  Begin(kArmv8aHalfFp);
  llvm::Value *a = Opaque(I16x4()), *b = Opaque(I16x4());
  // The lane number is not an argument of the intrinsic. Lane 3 of b is first spread over a whole
  // vector by a shuffle with mask {3, 3, 3, 3}, and the widening multiply takes that vector as its
  // second operand.
  auto *mull = llvm::dyn_cast_or_null<llvm::CallInst>(ByName("emulated.vqdmull.lane", {a, b}, 3));
  ASSERT_NE(mull, nullptr);
  EXPECT_EQ(mull->getCalledFunction()->getName(), "llvm.aarch64.neon.sqdmull.v4i32");
  EXPECT_EQ(mull->getArgOperand(0), a);
  auto *splat = llvm::dyn_cast<llvm::ShuffleVectorInst>(mull->getArgOperand(1));
  ASSERT_NE(splat, nullptr);
  EXPECT_EQ(splat->getOperand(0), b);
  EXPECT_EQ(splat->getShuffleMask(), (llvm::ArrayRef<int>{3, 3, 3, 3}));

  llvm::Type *i64 = llvm::Type::getInt64Ty(Llvm());
  llvm::Value *x = Opaque(i64), *y = Opaque(i64);
  // AArch64 has the rounding right shift as a left shift by a negative count, so an immediate of 5
  // arrives as -5. The shifted value is y and the accumulator is x; the checks also fix the order
  // of the addition, with the shift first.
  auto *sum = llvm::dyn_cast_or_null<llvm::BinaryOperator>(ByName("emulated.vrsrad.n", {x, y}, 5));
  ASSERT_NE(sum, nullptr);
  auto *shift = llvm::cast<llvm::CallInst>(sum->getOperand(0));
  EXPECT_EQ(shift->getCalledFunction()->getName(), "llvm.aarch64.neon.srshl.i64");
  EXPECT_EQ(shift->getArgOperand(0), y);
  EXPECT_EQ(shift->getArgOperand(1), llvm::ConstantInt::get(i64, -5, true));
  EXPECT_EQ(sum->getOperand(1), x);

  // The operand is a single i32 and the result a single i16, yet the call is to the v4i16 form:
  // this scalar row goes through the vector intrinsic.
  llvm::Value *narrowed =
      ByName("emulated.vqshrn.scalar.n", {Opaque(llvm::Type::getInt32Ty(Llvm()))}, 7);
  ASSERT_NE(narrowed, nullptr);
  EXPECT_TRUE(narrowed->getType()->isIntegerTy(16));
  ASSERT_EQ(CallsOf("llvm.aarch64.neon.sqshrn").size(), 1u);
  EXPECT_EQ(CallsOf("llvm.aarch64.neon.sqshrn")[0]->getCalledFunction()->getName(),
            "llvm.aarch64.neon.sqshrn.v4i16");

  llvm::Value *converted =
      ByName("emulated.vcvth.h2u", {Opaque(llvm::Type::getHalfTy(Llvm()))}, -1);
  ASSERT_NE(converted, nullptr);
  EXPECT_TRUE(converted->getType()->isIntegerTy(16));
  ASSERT_EQ(CallsOf("llvm.aarch64.neon.fcvtzu").size(), 1u);
  EXPECT_EQ(CallsOf("llvm.aarch64.neon.fcvtzu")[0]->arg_size(), 1u) << "no immediate operand";

  llvm::Type *i8x16 = VectorOf(llvm::Type::getInt8Ty(Llvm()), 16);
  llvm::Value *accumulator = Opaque(VectorOf(llvm::Type::getInt32Ty(Llvm()), 4));
  // The index counts groups of four bytes, so the shuffle runs on the vector seen as four 32-bit
  // lanes and is cast back to bytes for the call. Index 1 repeats bytes 4 to 7, hence the mask {1,
  // 1, 1, 1} and not a mask of sixteen entries.
  auto *dot = llvm::dyn_cast_or_null<llvm::CallInst>(
      ByName("emulated.sdot.lane", {accumulator, Opaque(i8x16), Opaque(i8x16)}, 1));
  ASSERT_NE(dot, nullptr);
  EXPECT_EQ(dot->getCalledFunction()->getName(), "llvm.aarch64.neon.sdot.v4i32.v16i8");
  auto *groups = llvm::cast<llvm::ShuffleVectorInst>(
      llvm::cast<llvm::BitCastInst>(dot->getArgOperand(2))->getOperand(0));
  EXPECT_EQ(groups->getShuffleMask(), (llvm::ArrayRef<int>{1, 1, 1, 1}));
  // The function has to be closed before the module is verified, because a block without a
  // terminator is invalid IR.
  End();
  EXPECT_MODULE_VALID(module);
}

// SQRDMLAH and SQRDMLSH where the CPU code has rdm; without it, nothing of them or of the
// SQRDMULH that would saturate a second time.
TEST_F(EmulatedNeonTest, RoundingDoublingAccumulatesUseTheInstructionWhereTheCpuHasIt) {
  for (int32_t cpu : {kArmv8a, kArmv8aHalfFp, kArmv9a}) {
    SCOPED_TRACE("cpu " + std::to_string(cpu));
    // A fresh module for each CPU code, as Begin binds one machine to a module and names its
    // function f. The previous body was already closed by End, so nothing still points into the
    // module being destroyed.
    zelto_DestroyModule(module);
    module = zelto_BeginModule(context, "test");
    Begin(cpu);
    llvm::Type *i16 = llvm::Type::getInt16Ty(Llvm()), *i32 = llvm::Type::getInt32Ty(Llvm());
    llvm::Value *v = Opaque(I16x4());
    // Two lanes of 32 bits, so lane 1 used below is the last one. The 16-bit scalar rows likewise
    // use lane 3, the last of four.
    llvm::Value *w = Opaque(VectorOf(i32, 2));
    for (const char *row : {"emulated.vqrdmlah.lane", "emulated.vqrdmlsh.lane"})
      EXPECT_NE(ByName(row, {v, v, v}, 1), nullptr) << row;
    for (const char *row : {"emulated.vqrdmlahs.lane", "emulated.vqrdmlshs.lane"})
      EXPECT_NE(ByName(row, {Opaque(i32), Opaque(i32), w}, 1), nullptr) << row;
    for (const char *row : {"emulated.vqrdmlahh.lane", "emulated.vqrdmlshh.lane"})
      EXPECT_NE(ByName(row, {Opaque(i16), Opaque(i16), v}, 3), nullptr) << row;
    // Three rows of each kind were requested: the vector form, the 32-bit scalar and the 16-bit
    // scalar. That is why each count is either three or zero.
    const bool rdm = cpu != kArmv8a;
    EXPECT_EQ(CallsOf("llvm.aarch64.neon.sqrdmlah").size(), rdm ? 3u : 0u);
    EXPECT_EQ(CallsOf("llvm.aarch64.neon.sqrdmlsh").size(), rdm ? 3u : 0u);
    // With a = -1 and b = c = -32768, SQRDMULH would first saturate 32768 to 32767 and the
    // addition would then give 32766. Saturating once at the end gives 32767, so this intrinsic
    // must not appear for either kind of CPU code.
    EXPECT_EQ(CallsOf("llvm.aarch64.neon.sqrdmulh").size(), 0u);
    End();
    EXPECT_MODULE_VALID(module);
  }
}

// Every Neon row, whatever its operands, in modules that are not bound or not for AArch64;
// the same operands give a value in an AArch64 module.
TEST_F(EmulatedNeonTest, RowsOffAArch64GiveNullAndEmitNothing) {
  // The Neon rows are taken as one unbroken run of the table, from vcopy.lane to udot.lane with
  // both ends included. A row added inside that run changes the expected 88, and a row placed
  // outside it is not covered here.
  std::vector<const zelto::EmulatedIntrinsicEntry *> rows;
  bool inside = false;
  for (const zelto::EmulatedIntrinsicEntry &row : zelto::EmulatedIntrinsicTable()) {
    inside = inside || std::string(row.name) == "emulated.vcopy.lane";
    if (inside)
      rows.push_back(&row);
    if (std::string(row.name) == "emulated.udot.lane")
      break;
  }
  ASSERT_EQ(rows.size(), 88u);
  struct Target {
    int32_t platform, cpu;
  };
  // An unbound module, an x64 one and a 32-bit Arm one. The last shows that being an Arm target is
  // not enough.
  for (Target target : {Target{kLinux, -1}, Target{kX64Linux, kX64Sse4}, Target{kLinux, kArmv7a}}) {
    SCOPED_TRACE("cpu " + std::to_string(target.cpu));
    zelto_DestroyModule(module);
    module = zelto_BeginModule(context, "test");
    Begin(target.cpu, target.platform);
    // Counted once f exists. An intrinsic declared by a refused row would raise the number even if
    // no call to it remained.
    const size_t functions = M(module)->size();
    for (const zelto::EmulatedIntrinsicEntry *row : rows) {
      // Opaque is evaluated once, so all operands of the row are the same load. It comes before
      // the instruction count, which would otherwise include it.
      std::vector<llvm::Value *> operands(row->argumentCount, Opaque(I16x4()));
      const size_t before = Instructions();
      EXPECT_EQ(ByName(row->name, operands, 1), nullptr) << row->name;
      EXPECT_EQ(Instructions(), before) << row->name;
    }
    EXPECT_EQ(M(module)->size(), functions);
    End();
  }
  zelto_DestroyModule(module);
  module = zelto_BeginModule(context, "test");
  Begin(kArmv8a);
  // The counterpart of the loop: operands of the same type and the same immediate are accepted
  // here, so the nulls above come from the target.
  llvm::Value *v = Opaque(I16x4());
  EXPECT_NE(ByName("emulated.vqdmulh.lane", {v, v}, 1), nullptr);
  EXPECT_NE(ByName("emulated.vext", {v, v}, 1), nullptr);
}

// Lane numbers past the vector and counts the instruction cannot encode.
TEST_F(EmulatedNeonTest, ImmediatesTheInstructionsCannotEncodeGiveNull) {
  Begin(kArmv8aHalfFp);
  llvm::Type *i8x8 = VectorOf(llvm::Type::getInt8Ty(Llvm()), 8);
  llvm::Type *i16x8 = VectorOf(llvm::Type::getInt16Ty(Llvm()), 8);
  // All operands are loaded before the first case, so whatever is added between the two counts
  // comes from the row itself.
  llvm::Value *v = Opaque(I16x4()), *bytes = Opaque(i8x8), *wide = Opaque(i16x8);
  llvm::Value *half = Opaque(llvm::Type::getHalfTy(Llvm()));
  llvm::Value *word = Opaque(llvm::Type::getInt64Ty(Llvm()));
  struct Case {
    const char *row;
    std::vector<llvm::Value *> operands;
    int32_t immediate;
  };
  // Most cases sit just outside a range. Right shifts go from 1 to the lane width, so 0 and 17
  // fail on 16-bit lanes; left shifts stop at width - 1, so 64 fails on i64; widening shifts of
  // bytes allow up to 8. For vdup.lane 0x44 asks for lane 4 of a four-lane vector and 0x01 asks
  // for zero lanes. In the sdot.lane and vmlal.lane cases index 0 is fine, and the 16-bit
  // accumulator is what does not fit.
  const std::vector<Case> cases = {
      {"emulated.vcopy.lane", {v, v}, 4},          {"emulated.vcopy.lane", {v, v}, 0x40},
      {"emulated.vdup.lane", {v}, 0x44},           {"emulated.vdup.lane", {v}, 0x01},
      {"emulated.vext", {v, v}, 4},                {"emulated.vext", {v, v}, -1},
      {"emulated.vsra", {v, v}, 0},                {"emulated.vsra", {v, v}, 17},
      {"emulated.vlsra", {v, v}, 17},              {"emulated.vrsrad.n", {word, word}, 65},
      {"emulated.vsli.scalar.n", {word, word}, 64}, {"emulated.vsri.scalar.n", {word, word}, 0},
      {"emulated.vshrn", {wide}, 9},               {"emulated.vshll", {bytes}, 9},
      {"emulated.vushll", {bytes}, -1},            {"emulated.vqshlu.n", {bytes}, 8},
      {"emulated.vqshl.scalar.n", {word}, 64},     {"emulated.vqshrn.high", {bytes, wide}, 9},
      {"emulated.vcvth.h2s.n", {half}, 0},         {"emulated.vcvth.u2h.n", {half}, 17},
      {"emulated.vmul.lane", {v, v}, 4},           {"emulated.vqdmull.lane", {v, v}, -1},
      {"emulated.vqrdmlah.lane", {v, v, v}, 4},    {"emulated.sdot.lane", {v, bytes, bytes}, 0},
      {"emulated.vshll", {v}, 20},                 {"emulated.vmlal.lane", {v, v, v}, 0},
  };
  for (const Case &c : cases) {
    // Counted anew for each case, so a row that leaves something behind fails under its own name
    // and not under the names that follow.
    const size_t before = Instructions();
    const size_t functions = M(module)->size();
    EXPECT_EQ(ByName(c.row, c.operands, c.immediate), nullptr) << c.row << " " << c.immediate;
    EXPECT_EQ(Instructions(), before) << c.row;
    EXPECT_EQ(M(module)->size(), functions) << c.row;
  }
}

// A lowering that gives up after emitting leaves neither instructions nor declarations.
TEST_F(EmulatedNeonTest, ALoweringThatGivesNullLeavesNothingBehind) {
  Begin(kArmv8a);
  llvm::Value *v = Opaque(I16x4());
  const size_t before = Instructions();
  const size_t functions = M(module)->size();
  llvm::Value *operands[] = {v, v};
  // Calls the lowering driver directly with a callback that fails on purpose. The immediate 1
  // comes back through n.immediate() as the lane to spread.
  llvm::Value *result = zelto::NeonLowering::Run(
      *fromHandle(body), operands, 1, [](zelto::NeonLowering &n) -> llvm::Value * {
        llvm::Value *splat = n.SplatLane(n.arg(1), n.immediate(), 4);
        // Requires that the call was really emitted, together with its splat and declaration.
        // Without this the checks after Run would pass with nothing to undo.
        EXPECT_NE(n.Neon("sqdmulh", {n.arg(0), splat}, 0, n.arg(0)->getType()), nullptr);
        return nullptr;
      });
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(Instructions(), before);
  EXPECT_EQ(M(module)->size(), functions);
  // Equal counts could hide one declaration exchanged for another, so the intrinsic is also looked
  // up by its name.
  EXPECT_EQ(M(module)->getFunction("llvm.aarch64.neon.sqdmulh.v4i16"), nullptr);
}

} // namespace
