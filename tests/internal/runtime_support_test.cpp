// The safe-abort context save: the push and pop of a record of xmm6-xmm15 on the thread's
// list, in the IR and run on x86-64 Linux together with the abort trampoline.
#include "api/object_files.h"
#include "context/function_body_builder.h"
#include "context/handles.h"
#include "context/runtime_support.h"

#include <gtest/gtest.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/InlineAsm.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/raw_ostream.h>

#include <dlfcn.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace zelto;
using namespace zelto_test;

namespace {

constexpr uint32_t kVoid = 0, kInt64 = 12, kPointer = 17;

// Collects instructions in block order and, within a block, in program order; the indexes used by
// the tests depend on that. Calls of inline assembly are call instructions too and are counted
// with the others.
template <typename I> std::vector<I *> InstructionsOf(llvm::Function &function) {
  std::vector<I *> found;
  for (llvm::Instruction &instruction : llvm::instructions(function))
    if (auto *match = llvm::dyn_cast<I>(&instruction))
      found.push_back(match);
  return found;
}

// Builds functions through the handle API and uses fromHandle to reach the LLVM objects behind the
// handles, both for the push and pop emitters and for the checks.
class SafeAbortContext : public ::testing::Test {
protected:
  void SetUp() override {
    context = zelto_CreateContext();
    module = zelto_BeginModule(context, "support");
  }
  void TearDown() override {
    // The module was begun in the context, so it is destroyed first.
    zelto_DestroyModule(module);
    zelto_DestroyContext(context);
  }

  ZeltoType Ty(uint32_t code) { return zelto_GetBuiltinType(context, code); }
  llvm::Module &Module() { return *fromHandle(module); }

  // Returns a void function without a body. The same handle can be given to
  // zelto_BeginFunctionBody later, so this serves for functions that the runtime supplies, such as
  // observe, as well as for generated ones, such as push_pop.
  ZeltoValue Declare(const char *name, std::vector<ZeltoType> parameters = {}) {
    ZeltoFunctionDeclBuilder declaration = zelto_BeginFunction(module, Ty(kVoid), 0, name);
    for (ZeltoType parameter : parameters)
      zelto_AddFunctionParameter(declaration, parameter, "", false, 0, 0);
    return zelto_EndFunction(declaration);
  }

  void CallVoid(ZeltoFunctionBodyBuilder body, ZeltoValue callee) {
    zelto_EndCall(body, zelto_BeginCall(body, callee, 0));
  }

  // push_pop: push, call observe, pop, return.
  llvm::Function *BuildPushPop(ZeltoValue observe) {
    ZeltoValue function = Declare("push_pop");
    ZeltoFunctionBodyBuilder body = zelto_BeginFunctionBody(function, nullptr);
    EmitSafeAbortContextPush(*fromHandle(body));
    CallVoid(body, observe);
    // The record lives in this function's frame, so it has to leave the list before the return.
    // Without the pop the thread's head would keep pointing into a dead frame.
    EmitSafeAbortContextPop(*fromHandle(body));
    zelto_Return(body, nullptr);
    zelto_EndFunctionBody(body);
    return fromHandleAs<llvm::Function>(function);
  }

  // Returns the verifier's complaints, or an empty string for a valid module, so that a failed
  // comparison prints the reason.
  std::string Verify() {
    std::string errors;
    llvm::raw_string_ostream out(errors);
    llvm::verifyModule(Module(), &out);
    return errors;
  }

  ZeltoContext context = nullptr;
  ZeltoModule module = nullptr;
};

TEST_F(SafeAbortContext, PushSavesTheRegistersInARecordAtTheTopOfTheEntryBlock) {
  llvm::Function *function = BuildPushPop(Declare("observe"));
  EXPECT_EQ(Verify(), "");

  // The record is the first instruction of the entry block.
  auto *record = llvm::dyn_cast<llvm::AllocaInst>(&function->getEntryBlock().front());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->getName(), "contextHead");
  auto *recordType = llvm::dyn_cast<llvm::ArrayType>(record->getAllocatedType());
  ASSERT_NE(recordType, nullptr);
  // The record holds the previous head at offset 0 and ten 16-byte registers from offset 16: 16 +
  // 10 * 16 = 176 bytes.
  EXPECT_EQ(recordType->getNumElements(), 176u);
  EXPECT_TRUE(recordType->getElementType()->isIntegerTy(8));
  // movdqa faults on an address that is not 16-byte aligned; 32 satisfies that for the registers
  // at 16, 32 and so on up to 160.
  EXPECT_EQ(record->getAlign().value(), 32u);

  // The global is a variable holding a function pointer, not a function. The generated code loads
  // the pointer and calls it to get the address of the thread's slot, and the definition comes
  // from elsewhere, here from kRuntime.
  llvm::GlobalVariable *accessor = Module().getGlobalVariable("zelto.pForSetTLS");
  ASSERT_NE(accessor, nullptr);
  EXPECT_TRUE(accessor->isDeclaration());
  EXPECT_FALSE(accessor->isConstant());

  // Calls: accessor, save, observe, accessor (pop).
  std::vector<llvm::CallInst *> calls = InstructionsOf<llvm::CallInst>(*function);
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_TRUE(calls[0]->getType()->isPointerTy());
  EXPECT_EQ(llvm::cast<llvm::LoadInst>(calls[0]->getCalledOperand())->getPointerOperand(),
            accessor);
  auto *save = llvm::dyn_cast<llvm::InlineAsm>(calls[1]->getCalledOperand());
  ASSERT_NE(save, nullptr);
  EXPECT_EQ(save->getConstraintString(), "q");
  EXPECT_FALSE(save->hasSideEffects());
  // The last register sits at 0xA0 = 160 = 16 + 9 * 16 and ends at 176, exactly the end of the
  // record.
  EXPECT_TRUE(llvm::StringRef(save->getAsmString()).ends_with("movdqa %xmm15, 0xA0($0)\n"));
  EXPECT_EQ(calls[1]->getArgOperand(0), record);

  // The record goes into the slot, and the old head into the record, all 8-aligned.
  llvm::Value *slot = calls[0];
  // The first two stores belong to the push and the third to the pop. The old head has to be read
  // before the first store replaces it in the slot, or the record would link to itself; the test
  // that runs push_pop confirms this through record_previous.
  std::vector<llvm::StoreInst *> stores = InstructionsOf<llvm::StoreInst>(*function);
  ASSERT_EQ(stores.size(), 3u);
  EXPECT_EQ(stores[0]->getPointerOperand(), slot);
  EXPECT_EQ(stores[0]->getValueOperand(), record);
  EXPECT_EQ(stores[1]->getPointerOperand(), record);
  auto *oldHead = llvm::dyn_cast<llvm::LoadInst>(stores[1]->getValueOperand());
  ASSERT_NE(oldHead, nullptr);
  EXPECT_EQ(oldHead->getPointerOperand(), slot);
  // The pop makes the previous record, loaded from the current one, the head.
  EXPECT_EQ(stores[2]->getPointerOperand(), calls[3]);
  // Follows the pop backwards from its store: the slot gives the current record, and the first
  // pointer in that record gives the previous one. The pop asks the accessor for the slot again
  // instead of reusing the push's result.
  auto *previous = llvm::cast<llvm::LoadInst>(stores[2]->getValueOperand());
  auto *current = llvm::cast<llvm::LoadInst>(previous->getPointerOperand());
  EXPECT_EQ(current->getPointerOperand(), calls[3]);
  for (llvm::StoreInst *store : stores)
    EXPECT_EQ(store->getAlign().value(), 8u);
  for (llvm::LoadInst *load : {oldHead, previous, current})
    EXPECT_EQ(load->getAlign().value(), 8u);
}

// The runtime of the run: the thread slot, an entry that loads known values into xmm6-xmm15
// before it jumps to a generated function, a callee that clobbers them, an observer of the
// thread's list, and an abort function that copies the registers first.
const char kRuntime[] = R"(
#include <setjmp.h>
#include <stdint.h>
#define HIDDEN __attribute__((visibility("hidden")))

void *zelto_abort_Ptr;
HIDDEN void *thread_slot;
static void *get_thread_slot(void) { return &thread_slot; }
void *(*thread_slot_accessor)(void) __asm__("zelto.pForSetTLS") = get_thread_slot;

void install_trampoline(void);
void guarded(int64_t a, int64_t b);
void push_pop(void);

HIDDEN uint8_t known_xmm[160] __attribute__((aligned(16)));
HIDDEN uint8_t garbage_xmm[160] __attribute__((aligned(16)));
HIDDEN uint8_t abort_xmm[160] __attribute__((aligned(16)));
HIDDEN int64_t abort_a, abort_b;
HIDDEN jmp_buf abort_return;

#define XMM_ALL(op, buffer)                                                              \
  op(6, buffer, 0) op(7, buffer, 16) op(8, buffer, 32) op(9, buffer, 48)                 \
  op(10, buffer, 64) op(11, buffer, 80) op(12, buffer, 96) op(13, buffer, 112)           \
  op(14, buffer, 128) op(15, buffer, 144)
#define LOAD(n, buffer, offset) "  movdqa " #buffer "+" #offset "(%rip), %xmm" #n "\n"
#define STORE(n, buffer, offset) "  movdqa %xmm" #n ", " #buffer "+" #offset "(%rip)\n"

/* call_with_known_xmm(function, a, b): function(a, b) with xmm6-xmm15 from known_xmm. */
void call_with_known_xmm(void (*function)(int64_t, int64_t), int64_t a, int64_t b);
__asm__(".text\n.globl call_with_known_xmm\n.hidden call_with_known_xmm\n"
        "call_with_known_xmm:\n" XMM_ALL(LOAD, known_xmm)
        "  mov %rdi, %rax\n  mov %rsi, %rdi\n  mov %rdx, %rsi\n  jmp *%rax\n");
/* clobber(): overwrites xmm6-xmm15, as any callee may on this platform. */
__asm__(".text\n.globl clobber\nclobber:\n" XMM_ALL(LOAD, garbage_xmm) "  ret\n");

HIDDEN void abort_landing(int64_t a, int64_t b) {
  abort_a = a;
  abort_b = b;
  longjmp(abort_return, 1);
}
void abort_entry(int64_t a, int64_t b);
__asm__(".text\n.globl abort_entry\n.hidden abort_entry\nabort_entry:\n"
        XMM_ALL(STORE, abort_xmm) "  jmp abort_landing\n");

struct context_run {
  int returned;
  int64_t a, b;
  uint8_t known[160];
  uint8_t at_abort[160];
  void *sentinel;
  void *slot_after;
  void *record;
  void *record_previous;
  uint8_t record_xmm[160];
};
static struct context_run *current_run;
static uint8_t sentinel_record[176] __attribute__((aligned(32)));

static void prepare(struct context_run *run) {
  for (int i = 0; i < 160; ++i) {
    known_xmm[i] = run->known[i] = (uint8_t)(i * 5 + 3);
    garbage_xmm[i] = (uint8_t)(0xA5 ^ i);
  }
  run->sentinel = sentinel_record;
  thread_slot = sentinel_record;
  current_run = run;
}

void observe(void) {
  uint8_t *record = thread_slot;
  current_run->record = record;
  current_run->record_previous = *(void **)record;
  for (int i = 0; i < 160; ++i)
    current_run->record_xmm[i] = record[16 + i];
}

void run_guarded(struct context_run *run, int64_t a, int64_t b) {
  prepare(run);
  zelto_abort_Ptr = (void *)abort_entry;
  install_trampoline();
  run->returned = 0;
  if (setjmp(abort_return) == 0) {
    call_with_known_xmm(guarded, a, b);
    run->returned = 1;
    return;
  }
  run->a = abort_a;
  run->b = abort_b;
  for (int i = 0; i < 160; ++i)
    run->at_abort[i] = abort_xmm[i];
  run->slot_after = thread_slot;
}

void run_push_pop(struct context_run *run) {
  prepare(run);
  call_with_known_xmm((void (*)(int64_t, int64_t))push_pop, 0, 0);
  run->slot_after = thread_slot;
}
)";

// The C++ view of struct context_run in kRuntime. The C code fills it through a pointer, so the
// order, types and array sizes of the fields must stay the same in both. Each array has 160 bytes,
// ten registers of 16 bytes, with xmm6 at byte 0 and xmm15 at byte 144.
struct ContextRun {
  // 1 if guarded came back normally, 0 if the abort path left it through longjmp.
  int returned;
  int64_t a, b;
  uint8_t known[160];
  // The registers as abort_entry found them. It is written in assembly and stores them before any
  // C code can change them.
  uint8_t atAbort[160];
  // The address of a static record that the runtime makes the list head before each run, so the
  // tests know which previous head to expect.
  void *sentinel;
  void *slotAfter;
  // The list head and its link as observe saw them, between the push and the pop. Only
  // run_push_pop fills this field and the two after it.
  void *record;
  void *recordPrevious;
  uint8_t recordXmm[160];
};

// Links the generated functions with kRuntime into a shared library, loads it and runs them, so
// that the real register contents can be checked and not only the IR.
class SafeAbortContextOnX64 : public SafeAbortContext {
protected:
  void TearDown() override {
    // Null when building or loading failed before the library was opened. TearDown runs before
    // dir_ is destroyed, so the library is closed while its directory object still exists.
    if (library_)
      dlclose(library_);
    SafeAbortContext::TearDown();
  }

  // guarded(a, b): push, clobber the registers, abort through the runtime's pointer.
  void BuildGuarded() {
    ZeltoValue clobber = Declare("clobber");
    ZeltoValue guarded = Declare("guarded", {Ty(kInt64), Ty(kInt64)});
    // Refers by name to the zelto_abort_Ptr that kRuntime defines.
    ZeltoValue abortPointer =
        zelto_CreateGlobalVariable(module, Ty(kPointer), "zelto_abort_Ptr", false, nullptr,
                                   false, 8);
    ZeltoFunctionBodyBuilder body = zelto_BeginFunctionBody(guarded, nullptr);
    EmitSafeAbortContextPush(*fromHandle(body));
    CallVoid(body, clobber);
    // The pointer is read when guarded runs. By then run_guarded has stored abort_entry in it and
    // called install_trampoline, so the call goes to whatever that left there.
    ZeltoValue abort = zelto_Load(body, Ty(kPointer), abortPointer, 8, false, false, false, false);
    ZeltoType abortType =
        zelto_GetFunctionType(guarded); // void (i64, i64), the abort function's type
    ZeltoCallBuilder call = zelto_BeginIndirectCall(body, abort, abortType, 0);
    zelto_AddCallArgument(body, call, zelto_LoadArgument(body, 0));
    zelto_AddCallArgument(body, call, zelto_LoadArgument(body, 1));
    zelto_EndCall(body, call);
    // There is no pop on this path, because the abort does not come back. Taking the record off
    // the list is left to the trampoline, and the test checks the slot afterwards.
    zelto_Unreachable(body);
    zelto_EndFunctionBody(body);

    // A generated function that kRuntime calls after setting zelto_abort_Ptr and before guarded
    // runs.
    ZeltoValue install = Declare("install_trampoline");
    body = zelto_BeginFunctionBody(install, nullptr);
    zelto_AbortTrampoline(body, &module, 1);
    zelto_Return(body, nullptr);
    zelto_EndFunctionBody(body);
  }

  void BuildAndLoad() {
    BuildPushPop(Declare("observe"));
    BuildGuarded();
    // An ASSERT here returns only from this function, which is why the tests wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(Verify(), "");

    ZeltoTargetMachine machine =
        zelto_CreateTargetMachine(/*platform=*/2, "", /*cpu=*/4, false, 0, 0, 2, 0, 0, false);
    zelto_SetTargetMachineForModule(module, machine);
    const std::string library = dir_.file("libcontext.so");
    ASSERT_TRUE(LinkWithRuntime(dir_, machine, module, kRuntime, library));
    zelto_DestroyTargetMachine(machine);
    // RTLD_NOW resolves every symbol at load time, so a function missing on either side fails here
    // with a message and not in the middle of a run. RTLD_LOCAL keeps the library's names from
    // being used by libraries loaded later.
    library_ = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
  }

  ScratchDirectory dir_;
  void *library_ = nullptr;
};

TEST_F(SafeAbortContextOnX64, PushRecordsThePreviousHeadAndTheRegistersAndPopRestoresTheHead) {
  ASSERT_NO_FATAL_FAILURE(BuildAndLoad());
  auto run = reinterpret_cast<void (*)(ContextRun *)>(dlsym(library_, "run_push_pop"));
  ASSERT_NE(run, nullptr);
  // Zeroed first, so a record pointer that observe did not fill in is still null and fails the
  // check below.
  ContextRun result{};
  run(&result);

  ASSERT_NE(result.record, nullptr);
  // While observe ran, the head had to be the new record and no longer the sentinel.
  EXPECT_NE(result.record, result.sentinel);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(result.record) % 32, 0u);
  EXPECT_EQ(result.recordPrevious, result.sentinel);
  // The pattern is (i * 5 + 3) mod 256, so byte 0 is 3 and byte 51 is 258 - 256 = 2. The ASSERT
  // stops at the first wrong byte instead of reporting up to 160 of them.
  for (int i = 0; i < 160; ++i)
    ASSERT_EQ(result.recordXmm[i], result.known[i]) << "byte " << i;
  EXPECT_EQ(result.slotAfter, result.sentinel);
}

// Follows the whole abort path: known values go into the registers, guarded pushes them, clobber
// overwrites them, and the call through zelto_abort_Ptr ends in abort_entry. That copies the
// registers and jumps to abort_landing, which keeps the arguments and returns to run_guarded by
// longjmp.
TEST_F(SafeAbortContextOnX64, AbortAfterAPushRestoresTheSavedRegisters) {
  ASSERT_NO_FATAL_FAILURE(BuildAndLoad());
  auto run = reinterpret_cast<void (*)(ContextRun *, int64_t, int64_t)>(
      dlsym(library_, "run_guarded"));
  ASSERT_NE(run, nullptr);
  ContextRun result{};
  // Both arguments need all 64 bits. If the upper half were lost on the way through the
  // trampoline, the second would arrive as 1 and the first as 0xFFFFFFFF instead of -1.
  run(&result, -1, 0x7FFFFFFF00000001);

  EXPECT_EQ(result.returned, 0);
  EXPECT_EQ(result.a, -1);
  EXPECT_EQ(result.b, 0x7FFFFFFF00000001);
  // The callee overwrote the registers; the trampoline put the pushed values back.
  for (int i = 0; i < 160; ++i)
    ASSERT_EQ(result.atAbort[i], result.known[i]) << "byte " << i;
  // The trampoline popped the record the push made.
  EXPECT_EQ(result.slotAfter, result.sentinel);
}

} // namespace
