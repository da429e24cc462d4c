// Runtime support written into client modules: the abort trampoline and the registration of
// exception-frame data, checked in the IR and run on x86-64 Linux in a shared library that
// also holds a small runtime.
#include "api/body_builder_fixture.h"
#include "api/object_files.h"

#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/InlineAsm.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/Object/ELFObjectFile.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace zelto_test;

namespace {

constexpr uint32_t kVoid = 0;
// One input register, then the ten registers the assembly overwrites. The test compares the
// complete string, so the order counts too.
constexpr const char kRestoreConstraints[] =
    "q,~{xmm6},~{xmm7},~{xmm8},~{xmm9},~{xmm10},~{xmm11},~{xmm12},~{xmm13},~{xmm14},~{xmm15}";

// Counts by prefix because LLVM adds a suffix to a name that is already taken. A second copy of a
// global would therefore escape a lookup by exact name, but it raises this count.
size_t CountGlobalsNamed(llvm::Module &module, llvm::StringRef prefix) {
  size_t count = 0;
  for (llvm::GlobalVariable &global : module.globals())
    count += global.getName().starts_with(prefix);
  return count;
}

// Adds the abort pointer to the body-builder fixture, whose Begin and Return open and close the
// function under construction.
class RuntimeSupport : public BodyBuilderTest {
protected:
  // The front end's reference to the runtime's abort pointer.
  ZeltoValue DeclareAbortPointer(ZeltoModule in) {
    // Created without an initializer, so it stays a declaration. The module is a parameter because
    // some tests put the reference outside the module being built.
    return zelto_CreateGlobalVariable(in, Ptr(), "zelto_abort_Ptr", false, nullptr, false, 8);
  }
};

// Three calls that must leave no trace: a count of 0 although the array has entries, an array with
// a null entry and an internal global of the right name, and a null array with a negative count.
TEST_F(RuntimeSupport, TrampolineNeedsAModuleThatUsesTheAbortPointer) {
  ZeltoModule other = zelto_BeginModule(context, "other");
  // An internal global of the name does not count.
  llvm::GlobalVariable *internal = llvm::cast<llvm::GlobalVariable>(V(
      zelto_CreateGlobalVariable(other, Ptr(), "zelto_abort_Ptr", false, nullptr, false, 8)));
  // An internal global must have a definition to be valid IR, so it receives its null initializer
  // before its linkage changes.
  internal->setInitializer(llvm::ConstantPointerNull::get(llvm::PointerType::get(
      M(other)->getContext(), 0)));
  internal->setLinkage(llvm::GlobalValue::InternalLinkage);
  Begin(Ty(kVoid), {});

  ZeltoModule modules[] = {nullptr, other};
  zelto_AbortTrampoline(body, modules, 0);
  zelto_AbortTrampoline(body, modules, 2);
  zelto_AbortTrampoline(body, nullptr, -1);
  Return();

  EXPECT_MODULE_VALID(module);
  EXPECT_EQ(M(module)->global_size(), 0u);
  EXPECT_EQ(M(module)->size(), 1u);
  // The single instruction is the return, so nothing was emitted into the body.
  EXPECT_EQ(F(function)->getEntryBlock().size(), 1u);
  zelto_DestroyModule(other);
}

// Checks the generated IR in three parts: the globals, the code that swaps the pointers in the
// calling function, and the body of the trampoline.
TEST_F(RuntimeSupport, TrampolineIsInstalledInFrontOfTheAbortFunction) {
  // The abort pointer is used by another module of the program; the builder's module gets
  // its own declarations.
  ZeltoModule other = zelto_BeginModule(context, "other");
  DeclareAbortPointer(other);
  Begin(Ty(kVoid), {}, "install");
  // The null entry comes first, so the search has to step over it to reach the module that uses
  // the pointer.
  ZeltoModule modules[] = {nullptr, other};
  zelto_AbortTrampoline(body, modules, 2);
  Return();
  EXPECT_MODULE_VALID(module);

  llvm::Module &m = *M(module);
  // Called without its second argument, getGlobalVariable passes over internal globals, so finding
  // these three also shows that they are visible outside the module.
  llvm::GlobalVariable *abortPointer = m.getGlobalVariable("zelto_abort_Ptr");
  llvm::GlobalVariable *target = m.getGlobalVariable("zelto_abort_trampoline_Ptr");
  llvm::GlobalVariable *accessor = m.getGlobalVariable("zelto.pForSetTLS");
  ASSERT_NE(abortPointer, nullptr);
  ASSERT_NE(target, nullptr);
  ASSERT_NE(accessor, nullptr);
  EXPECT_TRUE(abortPointer->isDeclaration());
  EXPECT_TRUE(accessor->isDeclaration());
  EXPECT_FALSE(target->isDeclaration());
  EXPECT_FALSE(target->isConstant());
  EXPECT_TRUE(target->getInitializer()->isNullValue());
  // A missing alignment is read as 1 here, which makes the check fail instead of reading an empty
  // value.
  EXPECT_EQ(target->getAlign().valueOrOne().value(), 16u);

  llvm::Function *trampoline = m.getFunction("zelto_Abort_Trampoline");
  ASSERT_NE(trampoline, nullptr);
  EXPECT_TRUE(trampoline->doesNotReturn());
  EXPECT_EQ(trampoline->getLinkage(), llvm::GlobalValue::ExternalLinkage);
  EXPECT_TRUE(trampoline->getReturnType()->isVoidTy());
  ASSERT_EQ(trampoline->arg_size(), 2u);
  EXPECT_TRUE(trampoline->getArg(0)->getType()->isIntegerTy(64));
  EXPECT_EQ(trampoline->getArg(1)->getName(), "b");

  // The installation: a load of the abort pointer, then the two stores.
  std::vector<llvm::Instruction *> installation;
  for (llvm::Instruction &instruction : F(function)->getEntryBlock())
    installation.push_back(&instruction);
  // Four instructions: the load, the two stores and the return.
  ASSERT_EQ(installation.size(), 4u);
  auto *load = llvm::dyn_cast<llvm::LoadInst>(installation[0]);
  auto *installs = llvm::dyn_cast<llvm::StoreInst>(installation[1]);
  auto *keeps = llvm::dyn_cast<llvm::StoreInst>(installation[2]);
  ASSERT_TRUE(load && installs && keeps);
  // The load has to come first, because the next store overwrites the abort pointer. The loaded
  // value is what the second store saves for the trampoline to call later.
  EXPECT_EQ(load->getPointerOperand(), abortPointer);
  EXPECT_EQ(installs->getPointerOperand(), abortPointer);
  EXPECT_EQ(installs->getValueOperand(), trampoline);
  EXPECT_EQ(keeps->getPointerOperand(), target);
  EXPECT_EQ(keeps->getValueOperand(), load);
  // The accesses claim an alignment of just 1, even though the saved pointer's global is aligned
  // to 16. The cast gives the list a single element type.
  for (auto *access : {static_cast<llvm::Instruction *>(load), installation[1], installation[2]})
    EXPECT_EQ(llvm::getLoadStoreAlignment(access).value(), 1u);

  // The body restores the registers before it calls the saved abort function, and ends.
  std::vector<llvm::CallInst *> calls = InstructionsOf<llvm::CallInst>(trampoline);
  // Only the second and third calls are examined here: the assembly that restores the registers
  // and the call of the saved abort function.
  ASSERT_EQ(calls.size(), 3u);
  auto *restore = llvm::dyn_cast<llvm::InlineAsm>(calls[1]->getCalledOperand());
  ASSERT_NE(restore, nullptr);
  EXPECT_EQ(restore->getConstraintString(), kRestoreConstraints);
  EXPECT_FALSE(restore->hasSideEffects());
  EXPECT_EQ(restore->getDialect(), llvm::InlineAsm::AD_ATT);
  // The first register is read 16 bytes into the record, the same offset at which the runtime
  // below writes its test pattern.
  EXPECT_TRUE(llvm::StringRef(restore->getAsmString()).starts_with("movdqa 0x10($0),%xmm6\n"));
  llvm::CallInst *abort = calls[2];
  EXPECT_EQ(abort->getFunctionType(), trampoline->getFunctionType());
  auto *abortSource = llvm::dyn_cast<llvm::LoadInst>(abort->getCalledOperand());
  ASSERT_NE(abortSource, nullptr);
  // The function to call is read from the saved pointer when the trampoline runs, not fixed when
  // it is built.
  EXPECT_EQ(abortSource->getPointerOperand(), target);
  EXPECT_TRUE(llvm::isa<llvm::UnreachableInst>(abort->getNextNode()));
  zelto_DestroyModule(other);
}

// Calling the registration twice must reuse the three globals but still emit two separate calls.
TEST_F(RuntimeSupport, FrameRegistrationTwiceMakesItsGlobalsOnce) {
  Begin(Ty(kVoid), {});
  zelto_RegisterFrameInfo(module, body);
  zelto_RegisterFrameInfo(module, body);
  Return();
  EXPECT_MODULE_VALID(module);

  llvm::Module &m = *M(module);
  EXPECT_EQ(CountGlobalsNamed(m, "zelto_register_frame_info_Ptr"), 1u);
  EXPECT_EQ(CountGlobalsNamed(m, "__EH_FRAME_BEGIN__"), 1u);
  EXPECT_EQ(CountGlobalsNamed(m, "zelto_register_frame_info_buf"), 1u);

  // The second argument admits internal globals; without it the lookup would return null.
  llvm::GlobalVariable *begin = m.getGlobalVariable("__EH_FRAME_BEGIN__", true);
  EXPECT_TRUE(begin->hasInternalLinkage());
  EXPECT_TRUE(begin->isConstant());
  EXPECT_EQ(begin->getSection(), ".eh_frame");
  auto *beginType = llvm::dyn_cast<llvm::ArrayType>(begin->getValueType());
  ASSERT_NE(beginType, nullptr);
  // A zero-length array adds no bytes to the section, so its address can mark the place where the
  // module's frame data begins.
  EXPECT_EQ(beginType->getNumElements(), 0u);
  EXPECT_TRUE(beginType->getElementType()->isIntegerTy(32));
  llvm::GlobalVariable *buffer = m.getGlobalVariable("zelto_register_frame_info_buf", true);
  EXPECT_TRUE(buffer->hasInternalLinkage());
  EXPECT_FALSE(buffer->isConstant());
  EXPECT_TRUE(buffer->getInitializer()->isNullValue());
  EXPECT_EQ(llvm::cast<llvm::ArrayType>(buffer->getValueType())->getNumElements(), 8u);
  EXPECT_TRUE(m.getGlobalVariable("zelto_register_frame_info_Ptr")->isDeclaration());

  // Two conditional calls, each in its own "do_regsiter" block, joining at "post_register".
  std::vector<llvm::CallInst *> calls = InstructionsOf<llvm::CallInst>(F(function));
  ASSERT_EQ(calls.size(), 2u);
  for (llvm::CallInst *call : calls) {
    // Only the start of the name is compared, since LLVM makes the second block's name unique with
    // a suffix.
    EXPECT_TRUE(call->getParent()->getName().starts_with("do_regsiter"));
    EXPECT_EQ(call->getArgOperand(0), begin);
    EXPECT_EQ(call->getArgOperand(1), buffer);
    auto *branch = llvm::cast<llvm::BranchInst>(call->getParent()->getTerminator());
    EXPECT_TRUE(branch->getSuccessor(0)->getName().starts_with("post_register"));
  }
  // The builder went on in the second "post_register" block.
  std::vector<llvm::ReturnInst *> returns = InstructionsOf<llvm::ReturnInst>(F(function));
  ASSERT_EQ(returns.size(), 1u);
  EXPECT_TRUE(returns[0]->getParent()->getName().starts_with("post_register"));
  // Ties the return to the join block of the second call, so code built after a registration runs
  // whether or not the call was made.
  EXPECT_EQ(returns[0]->getParent(), calls[1]->getParent()->getTerminator()->getSuccessor(0));
}

// The runtime of the run below: the thread slot accessor, the abort and registration
// pointers, an abort function that copies xmm6-xmm15 before anything else and leaves with a
// long jump, and entries that drive the generated functions.
const char kRuntime[] = R"(
#include <setjmp.h>
#include <stdint.h>
#define HIDDEN __attribute__((visibility("hidden")))

void *zelto_abort_Ptr;
void *zelto_register_frame_info_Ptr;
HIDDEN void *thread_slot;
static void *get_thread_slot(void) { return &thread_slot; }
void *(*thread_slot_accessor)(void) __asm__("zelto.pForSetTLS") = get_thread_slot;

void install_trampoline(void);
void register_frames(void);

HIDDEN uint8_t abort_xmm[160] __attribute__((aligned(16)));
HIDDEN int64_t abort_a, abort_b;
HIDDEN jmp_buf abort_return;
HIDDEN void abort_landing(int64_t a, int64_t b) {
  abort_a = a;
  abort_b = b;
  longjmp(abort_return, 1);
}
void abort_entry(int64_t a, int64_t b);
__asm__(".text\n.globl abort_entry\n.hidden abort_entry\n.type abort_entry,@function\n"
        "abort_entry:\n"
        "  movdqa %xmm6, abort_xmm+0(%rip)\n  movdqa %xmm7, abort_xmm+16(%rip)\n"
        "  movdqa %xmm8, abort_xmm+32(%rip)\n  movdqa %xmm9, abort_xmm+48(%rip)\n"
        "  movdqa %xmm10, abort_xmm+64(%rip)\n  movdqa %xmm11, abort_xmm+80(%rip)\n"
        "  movdqa %xmm12, abort_xmm+96(%rip)\n  movdqa %xmm13, abort_xmm+112(%rip)\n"
        "  movdqa %xmm14, abort_xmm+128(%rip)\n  movdqa %xmm15, abort_xmm+144(%rip)\n"
        "  jmp abort_landing\n");

struct trampoline_run {
  int returned;
  int64_t a, b;
  uint8_t xmm[160];
  void *abort_after_install;
  void *abort_entry;
  void *slot_after;
  void *previous_record;
};
static uint8_t record[176] __attribute__((aligned(32)));
static uint8_t previous_record[176] __attribute__((aligned(32)));

void run_trampoline(struct trampoline_run *run, int64_t a, int64_t b) {
  zelto_abort_Ptr = (void *)abort_entry;
  install_trampoline();
  run->abort_after_install = zelto_abort_Ptr;
  run->abort_entry = (void *)abort_entry;
  run->previous_record = previous_record;
  *(void **)record = previous_record;
  for (int i = 0; i < 160; ++i)
    record[16 + i] = (uint8_t)(i * 7 + 1);
  thread_slot = record;
  run->returned = 0;
  if (setjmp(abort_return) == 0) {
    ((void (*)(int64_t, int64_t))zelto_abort_Ptr)(a, b);
    run->returned = 1;
    return;
  }
  run->a = abort_a;
  run->b = abort_b;
  for (int i = 0; i < 160; ++i)
    run->xmm[i] = abort_xmm[i];
  run->slot_after = thread_slot;
}

struct registration_run {
  int calls;
  void *begin[4];
  void *record[4];
};
static struct registration_run *current_run;
static void record_registration(void *begin, void *record) {
  if (current_run->calls < 4) {
    current_run->begin[current_run->calls] = begin;
    current_run->record[current_run->calls] = record;
  }
  ++current_run->calls;
}

void run_registration(struct registration_run *run, int provide) {
  run->calls = 0;
  current_run = run;
  zelto_register_frame_info_Ptr = provide ? (void *)record_registration : 0;
  register_frames();
}
)";

// Mirrors struct trampoline_run in kRuntime, which fills it through a pointer, so order and types
// must agree in both places. With x86-64 alignment a lies at offset 8, xmm at 24 and the four
// pointers from 184 on.
struct TrampolineRun {
  int returned;
  int64_t a, b;
  // Ten registers of 16 bytes each, xmm6 first.
  uint8_t xmm[160];
  void *abortAfterInstall;
  void *abortEntry;
  void *slotAfter;
  void *previousRecord;
};

// Mirrors struct registration_run in kRuntime field by field. The runtime counts every call but
// stores the arguments of the first four, so calls may exceed the number of filled entries.
struct RegistrationRun {
  int calls;
  void *begin[4];
  void *record[4];
};

// The address range of the library's ".eh_frame" section where it is loaded.
struct Section {
  // A null start with size 0 stands for a section that was not found.
  const uint8_t *start = nullptr;
  uint64_t size = 0;
};

// Combines two sources: dladdr gives the address where the library is loaded, and the file on disk
// gives the section's address relative to it. A section at 0x600 in a library loaded at 0x10000
// starts at 0x10600. Any address within the library will do for inside. Each failure returns the
// empty Section.
Section LoadedFrameSection(const std::string &library, const void *inside) {
  Dl_info info{};
  if (!dladdr(inside, &info))
    return {};
  auto binary = llvm::object::ObjectFile::createObjectFile(library);
  if (!binary) {
    // LLVM requires an error to be handled before it is destroyed, so it is consumed even though
    // its text is not used.
    llvm::consumeError(binary.takeError());
    return {};
  }
  for (const llvm::object::SectionRef &section : binary->getBinary()->sections()) {
    llvm::Expected<llvm::StringRef> name = section.getName();
    if (name && *name == ".eh_frame")
      return {static_cast<const uint8_t *>(info.dli_fbase) + section.getAddress(),
              section.getSize()};
    // A section with an unreadable name is skipped, but its error must be consumed as well.
    if (!name)
      llvm::consumeError(name.takeError());
  }
  return {};
}

// Whether the address starts a record (a CIE or an FDE) of the frame section.
bool StartsFrameRecord(const Section &section, const void *address) {
  // Walks the records from the start of the section, because a boundary can be recognised only by
  // following the lengths.
  uint64_t offset = 0;
  // Keeps the four bytes of the length inside the section.
  while (offset + 4 <= section.size) {
    // Compared before the length is looked at, so the address of a terminating zero length also
    // counts as a start.
    if (section.start + offset == address)
      return true;
    uint32_t length;
    std::memcpy(&length, section.start + offset, 4);
    // A zero length ends the data, and 0xFFFFFFFF announces the 64-bit form, which this walk does
    // not follow.
    if (length == 0 || length == 0xFFFFFFFFu)
      break;
    // The length does not include its own four bytes: a record at offset 0 with length 20 is
    // followed by one at offset 24.
    offset += 4 + length;
  }
  return false;
}

// Adds building, linking and loading to the fixture, so the generated code can run inside the test
// process.
class RuntimeSupportOnX64 : public RuntimeSupport {
protected:
  // The library is still null if the test stopped before loading it. It is unloaded before the
  // base class cleans up.
  void TearDown() override {
    if (library_)
      dlclose(library_);
    RuntimeSupport::TearDown();
  }

  // Builds install_trampoline and register_frames, links their object with the runtime
  // into a shared library and loads it.
  void BuildAndLoad() {
    ZeltoTargetMachine machine =
        zelto_CreateTargetMachine(/*platform=*/2, "", /*cpu=*/4, false, 0, 0, 2, 0, 0, false);
    zelto_SetTargetMachineForModule(module, machine);
    // Here the reference lies in the module being built, so passing that one module is enough for
    // the trampoline to be installed.
    DeclareAbortPointer(module);

    // The names of this function and the next must match the prototypes in kRuntime, whose entry
    // functions call them.
    Begin(Ty(kVoid), {}, "install_trampoline");
    zelto_AbortTrampoline(body, &module, 1);
    Return();
    Begin(Ty(kVoid), {}, "register_frames");
    zelto_RegisterFrameInfo(module, body);
    // The second registration is deliberate: the run below expects two calls with equal arguments.
    zelto_RegisterFrameInfo(module, body);
    Return();
    EXPECT_MODULE_VALID(module);

    libraryPath_ = dir_.file("libsupport.so");
    ASSERT_TRUE(LinkWithRuntime(dir_, machine, module, kRuntime, libraryPath_));
    zelto_DestroyTargetMachine(machine);
    // RTLD_NOW resolves the symbols at once, so a missing one fails here and not in the middle of
    // a run. RTLD_LOCAL keeps the library's names out of later lookups by other libraries.
    library_ = dlopen(libraryPath_.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
  }

  // Returns null after a failed lookup, because a fatal assertion cannot be used in a function
  // that returns a value. Tests therefore check the entry function again before calling it.
  template <typename T> T Symbol(const char *name) {
    void *address = dlsym(library_, name);
    EXPECT_NE(address, nullptr) << name;
    return reinterpret_cast<T>(address);
  }

  // Must outlive the run, since the frame section is looked up in the library file after loading.
  ScratchDirectory dir_;
  std::string libraryPath_;
  void *library_ = nullptr;
};

TEST_F(RuntimeSupportOnX64, TrampolineRestoresTheRecordAndCallsThePreviousAbort) {
  // A fatal assertion inside BuildAndLoad leaves only that function; this wrapper makes the test
  // stop too.
  ASSERT_NO_FATAL_FAILURE(BuildAndLoad());
  auto run = Symbol<void (*)(TrampolineRun *, int64_t, int64_t)>("run_trampoline");
  ASSERT_NE(run, nullptr);
  TrampolineRun result{};
  // The first argument fills all 64 bits and the second is negative, so a value cut to 32 bits or
  // extended wrongly would show.
  run(&result, 0x1122334455667788, -5);

  // The runtime's abort function leaves with a long jump, so control must not come back through
  // the trampoline.
  EXPECT_EQ(result.returned, 0);
  EXPECT_EQ(result.abortAfterInstall, Symbol<void *>("zelto_Abort_Trampoline"));
  // The symbol is the address of the variable, so it is dereferenced to get the saved function.
  EXPECT_EQ(*Symbol<void **>("zelto_abort_trampoline_Ptr"), result.abortEntry);
  EXPECT_EQ(result.a, 0x1122334455667788);
  EXPECT_EQ(result.b, -5);
  // The pattern wraps at a byte on both sides: i = 36 gives 253, and i = 37 gives 260, stored as
  // 4.
  for (int i = 0; i < 160; ++i)
    ASSERT_EQ(result.xmm[i], static_cast<uint8_t>(i * 7 + 1)) << "byte " << i;
  // The record was popped: the thread's list starts at the previous one.
  EXPECT_EQ(result.slotAfter, result.previousRecord);
}

TEST_F(RuntimeSupportOnX64, FrameRegistrationCallsTheRuntimeOnlyWhenItHasAFunction) {
  ASSERT_NO_FATAL_FAILURE(BuildAndLoad());
  auto run = Symbol<void (*)(RegistrationRun *, int)>("run_registration");
  ASSERT_NE(run, nullptr);

  RegistrationRun without{};
  // With 0 the runtime leaves its registration pointer null, and the generated test of that
  // pointer must skip both calls.
  run(&without, 0);
  EXPECT_EQ(without.calls, 0);

  RegistrationRun with{};
  run(&with, 1);
  // Fatal on a mismatch, since the entries of both calls are read next.
  ASSERT_EQ(with.calls, 2);
  EXPECT_EQ(with.begin[0], with.begin[1]);
  EXPECT_EQ(with.record[0], with.record[1]);
  EXPECT_NE(with.begin[0], with.record[0]);
  // The registration record is eight zeroed pointers of writable memory.
  auto *record = static_cast<void **>(with.record[0]);
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(record[i], nullptr);
  // Stores into the last slot; memory that is not writable would fault here.
  record[7] = record;
  // The start handed over is where the module's frame data begins in the library: a
  // record of its ".eh_frame", and a CIE (whose id is 0), as the module's data begins.
  Section frames = LoadedFrameSection(libraryPath_, with.begin[0]);
  ASSERT_NE(frames.start, nullptr);
  ASSERT_TRUE(StartsFrameRecord(frames, with.begin[0]))
      << "begin is at offset " << (static_cast<const uint8_t *>(with.begin[0]) - frames.start)
      << " of " << frames.size;
  // The id follows the four-byte length. In an FDE this field holds the distance back to its CIE,
  // which is not zero.
  uint32_t identifier;
  std::memcpy(&identifier, static_cast<const uint8_t *>(with.begin[0]) + 4, 4);
  EXPECT_EQ(identifier, 0u);
}

} // namespace
