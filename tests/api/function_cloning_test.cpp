// Function cloning: bodies with everything they reach into declarations of other modules,
// bare declarations into modules of other contexts, and copied linkage settings.
#include "support/test_support.h"

#include <llvm/ADT/StringRef.h>
#include <llvm/Bitcode/BitcodeReader.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DebugInfoMetadata.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/IntrinsicInst.h>
#include <llvm/Support/MemoryBuffer.h>

#include <memory>
#include <string>
#include <vector>

using namespace zelto_test;

namespace {

// The builtin type id handed to zelto_GetBuiltinType where a test builds a function by hand
// instead of reading IR text.
constexpr uint32_t kInt32 = 11;
// The metadata kind that marks a clone. It is expected on bodies cloned with the last argument of
// zelto_CloneFunctionInto set to 1, and must be missing when that argument is 0 or when the
// function already belonged to the destination.
constexpr const char kTargetMeta[] = "morva.zelto.target.meta";

// Appends rather than assigns, so text delivered in several pieces adds up. The user pointer must
// be a std::string.
void AppendText(void *user, const char *text, size_t length) {
  static_cast<std::string *>(user)->append(text, length);
}

// The direct calls of a function, in order.
std::vector<llvm::CallBase *> CallsIn(llvm::Function &function) {
  // Takes in each CallBase, so calls through pointers land here too; CallTo skips those, as they
  // have no known callee.
  std::vector<llvm::CallBase *> calls;
  for (llvm::Instruction &instruction : llvm::instructions(function))
    if (auto *call = llvm::dyn_cast<llvm::CallBase>(&instruction))
      calls.push_back(call);
  return calls;
}

// Returns the first call, in instruction order, whose callee is known and has exactly this name,
// or null if there is none. A callee that LLVM had to rename on a name clash would therefore not
// be found.
llvm::CallBase *CallTo(llvm::Function &caller, llvm::StringRef calleeName) {
  for (llvm::CallBase *call : CallsIn(caller))
    if (call->getCalledFunction() && call->getCalledFunction()->getName() == calleeName)
      return call;
  return nullptr;
}

// Source modules are read from IR text; the fixture's module, bound to a target, is the
// destination.
class FunctionCloning : public ContextTest {
protected:
  // Sources live in the fixture's context, so they are released before the base class tears down.
  // The machine is null in tests that never call Bind.
  void TearDown() override {
    for (ZeltoModule source : sources_)
      zelto_DestroyModule(source);
    if (machine_)
      zelto_DestroyTargetMachine(machine_);
    ContextTest::TearDown();
  }

  // Without a second argument the module is parsed into the fixture's context and TearDown
  // destroys it. With one, the module is not recorded, and the test must destroy both it and that
  // context itself.
  ZeltoModule Read(const std::string &text, ZeltoContext in = nullptr) {
    std::string errors;
    ZeltoModule read =
        zelto_ReadModule(in ? in : context, text.data(), text.size(), &errors, AppendText);
    // A fatal assertion needs a function returning void, so a failed parse is only recorded here,
    // together with the collected error text, and the caller still gets the null module.
    EXPECT_NE(read, nullptr) << errors;
    if (!in)
      sources_.push_back(read);
    return read;
  }

  // Binds the destination module to an ahead-of-time machine of the platform.
  void Bind(int32_t platform, int32_t cpu) {
    // Call this once per test: TearDown destroys only the machine held last. The platform numbers
    // in use are those of the table of platform cases below.
    machine_ = zelto_CreateTargetMachine(platform, "", cpu, false, -1, 0, 2, 0, 0, false);
    zelto_SetTargetMachineForModule(module, machine_);
  }

  // A declaration in the destination with the source's type.
  ZeltoValue DeclareLike(ZeltoValue source, const char *name) {
    // The result has no body yet; zelto_CloneFunctionInto fills it. Renaming keeps the outermost
    // clone apart from the source function's name, so tests can look up either name without
    // confusion.
    ZeltoValue declaration = zelto_CloneFunctionWithoutBodyToModule(source, module);
    zelto_SetFunctionName(declaration, name);
    return declaration;
  }

  // Null if the destination has no function of that name, which several tests rely on to show that
  // something was or was not cloned.
  llvm::Function *Dest(llvm::StringRef name) { return M(module)->getFunction(name); }

  ZeltoTargetMachine machine_ = nullptr;
  std::vector<ZeltoModule> sources_;
};

// Each callee of @entry stands for one case: internal with a body, plain declaration, intrinsic,
// exported, exported under the "zelto." prefix, and weak exported. @lookup reaches @table both
// directly and through the initializer of @table_ref, and reads @self_ref, whose initializer is
// its own address. The value %self goes unused; its load is there to make the body refer to that
// global.
constexpr const char kLibrary[] = R"(
@table = internal constant [4 x i32] [i32 10, i32 20, i32 30, i32 40], align 16
@table_ref = internal global ptr @table
@self_ref = internal global ptr @self_ref
@counter = global i32 7

declare i32 @external_helper(i32) #0
declare i32 @llvm.smax.i32(i32, i32)

define dllexport i32 @exported(i32 %x) {
  ret i32 %x
}

define weak_odr dllexport i32 @exported_weak(i32 %x) {
  ret i32 %x
}

define dllexport i32 @zelto.exported_helper(i32 %x) {
  %y = add i32 %x, 1
  ret i32 %y
}

define internal i32 @lookup(i32 %index) #1 {
  %slot = getelementptr [4 x i32], ptr @table, i32 0, i32 %index
  %value = load i32, ptr %slot
  %base = load ptr, ptr @table_ref
  %first = load i32, ptr %base
  %self = load ptr, ptr @self_ref
  %sum = add i32 %value, %first
  ret i32 %sum
}

define i32 @entry(i32 %i) {
  %a = call i32 @lookup(i32 %i)
  %b = call i32 @external_helper(i32 %a)
  %c = call i32 @llvm.smax.i32(i32 %b, i32 0)
  %d = call i32 @exported(i32 %c)
  %e0 = call i32 @zelto.exported_helper(i32 %d)
  %e = call i32 @exported_weak(i32 %e0)
  %n = load i32, ptr @counter
  %r = add i32 %e, %n
  ret i32 %r
}

attributes #0 = { nounwind willreturn memory(none) }
attributes #1 = { nounwind "zelto-source"="library" }
)";

TEST_F(FunctionCloning, BodyBringsAlongItsCalleesAndGlobals) {
  Bind(/*platform=*/2, /*cpu=*/4);
  ZeltoModule source = Read(kLibrary);
  ZeltoValue entry = zelto_FindFunctionByName(source, "entry");
  ZeltoValue destination = DeclareLike(entry, "entry_copy");
  // The machine is passed explicitly here, while other tests pass null after binding the same kind
  // of machine to the module.
  zelto_CloneFunctionInto(machine_, destination, entry, /*markTargetMeta=*/1);
  EXPECT_MODULE_VALID(module);

  llvm::Function *copy = F(destination);
  EXPECT_FALSE(copy->isDeclaration());
  EXPECT_EQ(copy->getArg(0)->getName(), "i");
  EXPECT_NE(copy->getMetadata(kTargetMeta), nullptr);

  // The internal callee is cloned, tagged, and called with its new convention.
  llvm::Function *lookup = Dest("lookup");
  ASSERT_NE(lookup, nullptr);
  EXPECT_FALSE(lookup->isDeclaration());
  // The source has lookup as internal. As linkonce_odr in a COMDAT, equal copies emitted into
  // several modules can be merged by the linker.
  EXPECT_EQ(lookup->getLinkage(), llvm::GlobalValue::LinkOnceODRLinkage);
  EXPECT_EQ(lookup->getCallingConv(), llvm::CallingConv::Fast);
  EXPECT_TRUE(lookup->isDSOLocal());
  EXPECT_NE(lookup->getComdat(), nullptr);
  // String attributes of the source definition must survive the change of linkage and convention.
  EXPECT_EQ(lookup->getFnAttribute("zelto-source").getValueAsString(), "library");
  EXPECT_NE(lookup->getMetadata(kTargetMeta), nullptr);
  // A call whose convention differs from its callee's is undefined behaviour that the verifier
  // does not report, so a valid module proves nothing here and the call is checked separately.
  EXPECT_EQ(CallTo(*copy, "lookup")->getCallingConv(), llvm::CallingConv::Fast);

  // Declarations keep the source's linkage settings and attributes.
  llvm::Function *helper = Dest("external_helper");
  ASSERT_NE(helper, nullptr);
  EXPECT_TRUE(helper->isDeclaration());
  EXPECT_TRUE(helper->doesNotThrow());
  EXPECT_TRUE(helper->doesNotAccessMemory());
  // The helper has no body to clone, so its convention must stay what the outside definition
  // expects, and the call with it.
  EXPECT_EQ(CallTo(*copy, "external_helper")->getCallingConv(), llvm::CallingConv::C);

  // Exported definitions stay where they are exported, except the system's own helpers.
  ASSERT_NE(Dest("exported"), nullptr);
  EXPECT_TRUE(Dest("exported")->isDeclaration());
  // A weak exported definition is declared with the linkage a declaration can have.
  ASSERT_NE(Dest("exported_weak"), nullptr);
  EXPECT_TRUE(Dest("exported_weak")->isDeclaration());
  // The source linkage is weak_odr, which LLVM accepts only on definitions; carrying it over to a
  // declaration would make the module invalid.
  EXPECT_EQ(Dest("exported_weak")->getLinkage(), llvm::GlobalValue::ExternalLinkage);
  ASSERT_NE(Dest("zelto.exported_helper"), nullptr);
  // This one is dllexport with a body just like @exported; the name prefix is what sets it apart,
  // and its body is cloned.
  EXPECT_FALSE(Dest("zelto.exported_helper")->isDeclaration());

  // Intrinsics are the destination's own declarations.
  llvm::Function *smax = Dest("llvm.smax.i32");
  ASSERT_NE(smax, nullptr);
  EXPECT_TRUE(smax->isIntrinsic());

  // Globals come with their initializers, which reach the other copies.
  llvm::GlobalVariable *table = M(module)->getGlobalVariable("table", true);
  // The second argument of getGlobalVariable admits internal globals. Without it the result would
  // be null even if the table had been copied.
  ASSERT_NE(table, nullptr);
  EXPECT_TRUE(table->isConstant());
  EXPECT_TRUE(table->hasInternalLinkage());
  // A missing alignment reads as 1 through valueOrOne, so losing the align 16 fails the check
  // instead of crashing it.
  EXPECT_EQ(table->getAlign().valueOrOne().value(), 16u);
  auto *values = llvm::cast<llvm::ConstantDataArray>(table->getInitializer());
  // Index 2 of 10, 20, 30, 40 is 30.
  EXPECT_EQ(values->getElementAsInteger(2), 30u);
  llvm::GlobalVariable *tableRef = M(module)->getGlobalVariable("table_ref", true);
  ASSERT_NE(tableRef, nullptr);
  EXPECT_EQ(tableRef->getInitializer(), table);
  llvm::GlobalVariable *selfRef = M(module)->getGlobalVariable("self_ref", true);
  ASSERT_NE(selfRef, nullptr);
  // A cycle of one: the copy must point at itself and not back at the source's global.
  EXPECT_EQ(selfRef->getInitializer(), selfRef);
  llvm::GlobalVariable *counter = M(module)->getGlobalVariable("counter");
  ASSERT_NE(counter, nullptr);
  EXPECT_EQ(llvm::cast<llvm::ConstantInt>(counter->getInitializer())->getZExtValue(), 7u);
  // Nothing of the source is referenced from the destination.
  for (llvm::Instruction &instruction : llvm::instructions(*lookup))
    for (llvm::Value *operand : instruction.operands())
      if (auto *global = llvm::dyn_cast<llvm::GlobalValue>(operand))
        EXPECT_EQ(global->getParent(), M(module)) << global->getName().str();
}

TEST_F(FunctionCloning, SecondCloneReusesWhatTheDestinationHas) {
  Bind(2, 4);
  ZeltoModule source = Read(kLibrary);
  ZeltoValue entry = zelto_FindFunctionByName(source, "entry");
  zelto_CloneFunctionInto(nullptr, DeclareLike(entry, "first"), entry, 0);
  // Counted after the first clone, so both numbers already include the callees and globals it
  // brought along.
  const size_t globals = M(module)->global_size();
  const size_t functions = M(module)->size();
  zelto_CloneFunctionInto(nullptr, DeclareLike(entry, "second"), entry, 0);
  EXPECT_MODULE_VALID(module);

  // Only the new declaration was added; the table and the callee are shared.
  EXPECT_EQ(M(module)->global_size(), globals);
  // The one extra function is "second" itself. Names are unique within a module, so another copy
  // of lookup would have been renamed and would have raised the count.
  EXPECT_EQ(M(module)->size(), functions + 1);
  // The call is found by name and then compared by pointer, so both clones share the same lookup.
  EXPECT_EQ(CallTo(*Dest("second"), "lookup")->getCalledFunction(), Dest("lookup"));
  // Without the mark nothing is tagged.
  EXPECT_EQ(Dest("second")->getMetadata(kTargetMeta), nullptr);
}

TEST_F(FunctionCloning, FunctionAlreadyInTheDestinationIsUsedUnchanged) {
  Bind(2, 4);
  ZeltoModule source = Read(kLibrary);
  ZeltoValue entry = zelto_FindFunctionByName(source, "entry");
  // The destination's own "lookup": external, C convention, returns its argument.
  ZeltoType i32 = zelto_GetBuiltinType(context, kInt32);
  // This must exist before the clone, so that the name is already taken when the call in entry is
  // resolved.
  ZeltoFunctionDeclBuilder declaration = zelto_BeginFunction(module, i32, 0, "lookup");
  zelto_AddFunctionParameter(declaration, i32, "x", false, 0, 0);
  ZeltoValue own = zelto_EndFunction(declaration);
  ZeltoFunctionBodyBuilder body = zelto_BeginFunctionBody(own, nullptr);
  zelto_Return(body, zelto_LoadArgument(body, 0));
  zelto_EndFunctionBody(body);

  // The mark is requested here, so the missing tag on the existing lookup below shows that the
  // function was left alone, not that tagging was off.
  zelto_CloneFunctionInto(nullptr, DeclareLike(entry, "entry_copy"), entry, 1);
  EXPECT_MODULE_VALID(module);
  EXPECT_EQ(Dest("lookup"), F(own));
  EXPECT_EQ(F(own)->getLinkage(), llvm::GlobalValue::ExternalLinkage);
  EXPECT_EQ(F(own)->getCallingConv(), llvm::CallingConv::C);
  EXPECT_EQ(F(own)->getMetadata(kTargetMeta), nullptr);
  // One instruction, the return. The loads and the add of the source's lookup were not put into
  // it.
  EXPECT_EQ(F(own)->getEntryBlock().size(), 1u);
  llvm::CallBase *call = CallTo(*Dest("entry_copy"), "lookup");
  EXPECT_EQ(call->getCalledFunction(), F(own));
  // In the first test the same call becomes Fast, because there the callee is a clone. Here the
  // callee keeps the C convention, so the call must too.
  EXPECT_EQ(call->getCallingConv(), llvm::CallingConv::C);
  // The source's lookup was not cloned, and with it not its table.
  EXPECT_EQ(M(module)->getGlobalVariable("table", true), nullptr);
  // Entry loads the counter itself, so it still comes over, whereas the table is reachable only
  // through the source's lookup.
  EXPECT_NE(M(module)->getGlobalVariable("counter"), nullptr);
}

TEST_F(FunctionCloning, AddressTakenFunctionsBecomeInternalWithTheCConvention) {
  Bind(2, 4);
  ZeltoModule source = Read(R"(
@handlers = global [1 x ptr] [ptr @handler]

define i32 @handler(i32 %x) {
  %y = mul i32 %x, 3
  ret i32 %y
}

define i32 @factorial(i32 %n) {
  %small = icmp ule i32 %n, 1
  br i1 %small, label %done, label %recurse
recurse:
  %m = sub i32 %n, 1
  %f = call i32 @factorial(i32 %m)
  %h = call i32 @handler(i32 %f)
  %p = mul i32 %n, %h
  ret i32 %p
done:
  ret i32 1
}
)");
  ZeltoValue factorial = zelto_FindFunctionByName(source, "factorial");
  ZeltoValue copy = DeclareLike(factorial, "factorial_copy");
  zelto_CloneFunctionInto(nullptr, copy, factorial, 0);
  EXPECT_MODULE_VALID(module);

  llvm::Function *handler = Dest("handler");
  ASSERT_NE(handler, nullptr);
  // Unlike lookup in the library, which is only called directly, handler has its address stored in
  // @handlers. Code calling through such a pointer cannot be adjusted to a new convention, so the
  // clone keeps C.
  EXPECT_TRUE(handler->hasInternalLinkage());
  EXPECT_EQ(handler->getCallingConv(), llvm::CallingConv::C);
  EXPECT_TRUE(handler->isDSOLocal());
  EXPECT_EQ(CallTo(*F(copy), "handler")->getCallingConv(), llvm::CallingConv::C);
  // The global that takes the address is not reached from the body: it stays behind.
  EXPECT_EQ(M(module)->getGlobalVariable("handlers"), nullptr);

  // The recursive call of the outermost clone reaches the clone with its convention.
  EXPECT_EQ(F(copy)->getCallingConv(), llvm::CallingConv::Fast);
  // The source calls @factorial, yet the search is for factorial_copy: the self call must be
  // redirected to the clone, and no second copy is made under the old name.
  llvm::CallBase *recursive = CallTo(*F(copy), "factorial_copy");
  ASSERT_NE(recursive, nullptr);
  EXPECT_EQ(recursive->getCallingConv(), llvm::CallingConv::Fast);
}

// Linkage and convention of a clone by platform: the internal convention of the platform,
// and a COMDAT where the object format has them.
struct PlatformCase {
  // Handed to Bind together with the cpu.
  int32_t platform;
  int32_t cpu;
  // Expected on the cloned routine: vectorcall on Windows, Fast on the other two platforms.
  llvm::CallingConv::ID convention;
  // False for macOS, as Mach-O has no COMDATs.
  bool comdat;
};

// Adds the parameter to the same fixture, so Bind, the destination module and the clean-up work as
// in the plain tests.
class FunctionCloningByPlatform : public FunctionCloning,
                                  public ::testing::WithParamInterface<PlatformCase> {};

TEST_P(FunctionCloningByPlatform, SharedModuleRoutineBecomesLinkOnceODR) {
  const PlatformCase &param = GetParam();
  Bind(param.platform, param.cpu);
  // The shared module is read lazily: its functions' addresses are not looked at.
  ZeltoModule shared = zelto_GetSharedModule(context);
  ASSERT_NE(shared, nullptr);
  // A materializer that is still attached means function bodies can be loaded on demand; this is
  // the state the test is about. The module comes from the context and is not put in sources_, so
  // TearDown does not destroy it.
  ASSERT_NE(M(shared)->getMaterializer(), nullptr);
  ZeltoValue routine = zelto_FindFunctionByName(shared, "zelto.cpu_get_feature_x86_64");
  ASSERT_NE(routine, nullptr);
  ZeltoValue copy = zelto_CloneFunctionWithoutBodyToModule(routine, module);
  zelto_CloneFunctionInto(machine_, copy, routine, 1);
  EXPECT_MODULE_VALID(module);

  llvm::Function *function = F(copy);
  EXPECT_FALSE(function->isDeclaration());
  EXPECT_EQ(function->getLinkage(), llvm::GlobalValue::LinkOnceODRLinkage);
  // Local means that the address is not significant within this module.
  EXPECT_EQ(function->getUnnamedAddr(), llvm::GlobalValue::UnnamedAddr::Local);
  EXPECT_TRUE(function->isDSOLocal());
  EXPECT_EQ(function->getCallingConv(), param.convention);
  EXPECT_EQ(function->hasComdat(), param.comdat);
  EXPECT_NE(function->getMetadata(kTargetMeta), nullptr);
  // No compile unit list may appear in the destination just because this routine was cloned.
  EXPECT_EQ(M(module)->getNamedMetadata("llvm.dbg.cu"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Platforms, FunctionCloningByPlatform,
    ::testing::Values(PlatformCase{2, 4, llvm::CallingConv::Fast, true},            // Linux x64
                      PlatformCase{0, 4, llvm::CallingConv::X86_VectorCall, true},  // Windows
                      PlatformCase{1, 4, llvm::CallingConv::Fast, false}));         // macOS

TEST_F(FunctionCloning, LazilyLoadedSourceIsLinkOnceEvenWhenItsAddressIsTaken) {
  Bind(2, 4);
  ZeltoModule eager = Read(R"(
@pointer = global ptr @callback
define i32 @callback(i32 %x) {
  ret i32 %x
}
)");
  std::string bitcode;
  // Parsing IR text loads each body at once, so the module goes through bitcode to get one that
  // can be read lazily.
  zelto_WriteModule(eager, &bitcode, [](void *user, const char *data, size_t size) {
    static_cast<std::string *>(user)->append(data, size);
  });
  // The buffer is a copy that the lazy module keeps for later reads, independent of the string.
  // The destination's own LLVM context is used, so types are shared between the two modules.
  auto lazy = llvm::getOwningLazyBitcodeModule(
      llvm::MemoryBuffer::getMemBufferCopy(bitcode), M(module)->getContext());
  ASSERT_TRUE(static_cast<bool>(lazy));
  // Owned by the test body, not by sources_, so it is gone before TearDown runs.
  std::unique_ptr<llvm::Module> lazyModule = std::move(*lazy);
  llvm::Function *callback = lazyModule->getFunction("callback");
  // Makes sure the body is still unread, otherwise the test would not exercise the lazy case.
  ASSERT_TRUE(callback->isMaterializable());

  // Handles are plain casts of LLVM pointers, so a function from a module opened without the API
  // can be passed in.
  ZeltoValue source = reinterpret_cast<ZeltoValue>(callback);
  ZeltoValue copy = DeclareLike(source, "callback_copy");
  zelto_CloneFunctionInto(nullptr, copy, source, 0);
  EXPECT_MODULE_VALID(module);
  EXPECT_FALSE(F(copy)->isDeclaration());
  // With @pointer holding its address, an eagerly read function would become internal with the C
  // convention, as handler does above. For a lazy source the address is not considered, so the
  // clone is linkonce_odr and Fast.
  EXPECT_EQ(F(copy)->getLinkage(), llvm::GlobalValue::LinkOnceODRLinkage);
  EXPECT_EQ(F(copy)->getCallingConv(), llvm::CallingConv::Fast);
}

TEST_F(FunctionCloning, DebugInformationComesWithItsCompileUnit) {
  Bind(2, 4);
  ZeltoModule source = Read(R"(
define internal i32 @twice(i32 %x) !dbg !10 {
  %y = add i32 %x, %x, !dbg !12
  ret i32 %y, !dbg !12
}

define i32 @outer(i32 %x) !dbg !20 {
  %y = call i32 @twice(i32 %x), !dbg !21
  ret i32 %y, !dbg !21
}

!llvm.dbg.cu = !{!0}
!llvm.module.flags = !{!2, !3}
!0 = distinct !DICompileUnit(language: DW_LANG_C99, file: !1, producer: "test", isOptimized: false, runtimeVersion: 0, emissionKind: FullDebug)
!1 = !DIFile(filename: "library.c", directory: "/src")
!2 = !{i32 2, !"Debug Info Version", i32 3}
!3 = !{i32 7, !"Dwarf Version", i32 4}
!4 = !DISubroutineType(types: !{})
!10 = distinct !DISubprogram(name: "twice", scope: !1, file: !1, line: 1, type: !4, unit: !0, spFlags: DISPFlagDefinition)
!12 = !DILocation(line: 2, column: 3, scope: !10)
!20 = distinct !DISubprogram(name: "outer", scope: !1, file: !1, line: 5, type: !4, unit: !0, spFlags: DISPFlagDefinition)
!21 = !DILocation(line: 6, column: 3, scope: !20)
)");
  // The destination has the module flags but no compile unit yet.
  zelto_CopyDebugInfoModule(module, source);
  // Dropping the list leaves the module flags in place and forces the clone to register the
  // compile unit itself. The verifier rejects subprograms whose unit is not listed.
  M(module)->eraseNamedMetadata(M(module)->getNamedMetadata("llvm.dbg.cu"));
  ZeltoValue outer = zelto_FindFunctionByName(source, "outer");
  ZeltoValue copy = DeclareLike(outer, "outer_copy");
  zelto_CloneFunctionInto(nullptr, copy, outer, 0);
  EXPECT_MODULE_VALID(module);

  llvm::NamedMDNode *units = M(module)->getNamedMetadata("llvm.dbg.cu");
  ASSERT_NE(units, nullptr);
  // Checks the outermost clone and also the callee it pulled in, as each has its own subprogram.
  for (llvm::Function *function : {F(copy), Dest("twice")}) {
    ASSERT_NE(function, nullptr);
    llvm::DISubprogram *subprogram = function->getSubprogram();
    ASSERT_NE(subprogram, nullptr);
    bool listed = false;
    for (const llvm::MDNode *unit : units->operands())
      listed |= unit == subprogram->getUnit();
    EXPECT_TRUE(listed) << function->getName().str();
  }
}

TEST_F(FunctionCloning, DeclarationIntoAnotherContextRebuildsTypesAndAttributes) {
  // LLVM types and attributes belong to one context, so none of the source's can be reused in the
  // destination; each must be built again. No machine is bound, as only a declaration is made.
  ZeltoContext other = zelto_CreateContext();
  ZeltoModule source = Read(R"(
%Pair = type { i32, double }

declare noundef range(i32 0, 10) i32 @f(%Pair, %Pair, ptr byval(%Pair) align 8, ptr noalias captures(none) dereferenceable(16) initializes((0, 4)) %named, <4 x float>, <vscale x 4 x i32>, [2 x { i8, half }], ptr addrspace(1), bfloat, fp128) #0

attributes #0 = { nounwind memory(argmem: read) "zelto-key"="value" }
)",
                            other);
  llvm::Function *from = F(zelto_FindFunctionByName(source, "f"));
  ZeltoValue copy = zelto_CloneFunctionWithoutBodyToModule(reinterpret_cast<ZeltoValue>(from),
                                                           module);
  EXPECT_MODULE_VALID(module);

  llvm::Function *to = F(copy);
  llvm::LLVMContext &here = M(module)->getContext();
  EXPECT_EQ(&to->getContext(), &here);
  EXPECT_EQ(to->getName(), "f");
  EXPECT_TRUE(to->isDeclaration());
  EXPECT_EQ(to->getLinkage(), llvm::GlobalValue::ExternalLinkage);
  EXPECT_EQ(to->getCallingConv(), llvm::CallingConv::C);
  // Parameters by index: 0 and 1 are %Pair, 2 is the byval pointer, 3 is %named, 4 the fixed
  // vector, 5 the scalable one, 6 the array, 7 the pointer in address space 1, 8 bfloat and 9
  // fp128.
  EXPECT_EQ(to->getArg(3)->getName(), "named");

  // Both by-value pairs are the one struct made for the name, with the same members.
  auto *pair = llvm::dyn_cast<llvm::StructType>(to->getArg(0)->getType());
  ASSERT_NE(pair, nullptr);
  EXPECT_EQ(pair->getName(), "Pair");
  // Creating the named struct a second time would give a different type with a changed name, so
  // the pointer comparison shows that it was made once.
  EXPECT_EQ(to->getArg(1)->getType(), pair);
  ASSERT_EQ(pair->getNumElements(), 2u);
  EXPECT_TRUE(pair->getElementType(0)->isIntegerTy(32));
  EXPECT_TRUE(pair->getElementType(1)->isDoubleTy());
  llvm::Type *byValue = to->getParamByValType(2);
  ASSERT_NE(byValue, nullptr);
  // The byval type sits in an attribute, not in the signature, and is held only to the same
  // layout.
  EXPECT_TRUE(llvm::cast<llvm::StructType>(byValue)->isLayoutIdentical(pair));
  EXPECT_EQ(to->getParamAlign(2).valueOrOne().value(), 8u);

  auto *scalable = llvm::dyn_cast<llvm::ScalableVectorType>(to->getArg(5)->getType());
  ASSERT_NE(scalable, nullptr);
  EXPECT_EQ(scalable->getMinNumElements(), 4u);
  EXPECT_EQ(to->getArg(7)->getType()->getPointerAddressSpace(), 1u);
  auto *array = llvm::dyn_cast<llvm::ArrayType>(to->getArg(6)->getType());
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(array->getNumElements(), 2u);
  EXPECT_TRUE(llvm::cast<llvm::StructType>(array->getElementType())->isLiteral());
  EXPECT_TRUE(to->getArg(8)->getType()->isBFloatTy());
  EXPECT_TRUE(to->getArg(9)->getType()->isFP128Ty());

  // Attributes of every kind, rebuilt here.
  EXPECT_TRUE(to->getAttributes().hasParentContext(here));
  EXPECT_TRUE(to->doesNotThrow());
  EXPECT_TRUE(to->onlyReadsMemory());
  EXPECT_EQ(to->getFnAttribute("zelto-key").getValueAsString(), "value");
  EXPECT_TRUE(to->hasParamAttribute(3, llvm::Attribute::NoAlias));
  EXPECT_EQ(to->getParamDereferenceableBytes(3), 16u);
  EXPECT_TRUE(to->hasParamAttribute(3, llvm::Attribute::Captures));
  EXPECT_TRUE(to->hasParamAttribute(3, llvm::Attribute::Initializes));
  EXPECT_TRUE(to->hasRetAttribute(llvm::Attribute::NoUndef));
  llvm::Attribute range = to->getRetAttribute(llvm::Attribute::Range);
  ASSERT_TRUE(range.isValid());
  // The range is half open: range(i32 0, 10) allows 0 to 9, and the upper bound reads 10.
  EXPECT_EQ(range.getValueAsConstantRange().getUpper().getZExtValue(), 10u);

  // Read did not record this module, so it is destroyed here, before the context it lives in.
  zelto_DestroyModule(source);
  zelto_DestroyContext(other);
}

TEST_F(FunctionCloning, DeclarationIntoTheSameModuleKeepsTypeAndAttributes) {
  ZeltoModule source = Read(R"(
define internal fastcc i32 @g(i32 signext %x) nounwind {
  ret i32 %x
}
)");
  ZeltoValue g = zelto_FindFunctionByName(source, "g");
  // Source and destination are the same module, so the name g is already taken and the copy must
  // be a separate function.
  ZeltoValue copy = zelto_CloneFunctionWithoutBodyToModule(g, source);
  EXPECT_MODULE_VALID(source);
  EXPECT_NE(copy, g);
  EXPECT_TRUE(F(copy)->isDeclaration());
  EXPECT_EQ(F(copy)->getFunctionType(), F(g)->getFunctionType());
  EXPECT_EQ(F(copy)->getAttributes(), F(g)->getAttributes());
  // Internal linkage is not valid without a body, so it does not carry over. The fastcc convention
  // is dropped as well, while type and attributes stay identical.
  EXPECT_EQ(F(copy)->getLinkage(), llvm::GlobalValue::ExternalLinkage);
  EXPECT_EQ(F(copy)->getCallingConv(), llvm::CallingConv::C);
}

TEST_F(FunctionCloning, CopyFunctionLinkageCopiesEverySettingAndTheComdatRule) {
  ZeltoModule source = Read(R"(
$shared = comdat any
define linkonce_odr hidden fastcc void @shared() local_unnamed_addr comdat {
  ret void
}
define dllexport void @exported() unnamed_addr {
  ret void
}
define internal x86_vectorcallcc void @local() {
  ret void
}
)");
  struct Case {
    const char *source;
    // Whether the destination keeps the COMDAT it had before the copy.
    bool keepsComdat;
  };
  for (const Case &c : {Case{"shared", true}, Case{"exported", false}, Case{"local", false}}) {
    SCOPED_TRACE(c.source);
    ZeltoValue from = zelto_FindFunctionByName(source, c.source);
    Read(R"(
$dest = comdat any
define void @dest() comdat {
  ret void
}
)");
    // Each round reads a fresh destination, since the call under test alters it. Read has just
    // added it at the end of sources_, and TearDown frees them all.
    ZeltoModule destinationModule = sources_.back();
    ZeltoValue to = zelto_FindFunctionByName(destinationModule, "dest");
    // Remembered before the copy, which may clear it.
    llvm::Comdat *own = F(to)->getComdat();
    zelto_CopyFunctionLinkage(to, from);
    EXPECT_MODULE_VALID(destinationModule);
    EXPECT_EQ(F(to)->getLinkage(), F(from)->getLinkage());
    EXPECT_EQ(F(to)->getVisibility(), F(from)->getVisibility());
    EXPECT_EQ(F(to)->getDLLStorageClass(), F(from)->getDLLStorageClass());
    EXPECT_EQ(F(to)->getCallingConv(), F(from)->getCallingConv());
    EXPECT_EQ(F(to)->isDSOLocal(), F(from)->isDSOLocal());
    EXPECT_EQ(F(to)->getUnnamedAddr(), F(from)->getUnnamedAddr());
    // A COMDAT belongs to its module, so the source's is never expected here. @shared has one, so
    // the destination keeps its own $dest; @exported and @local have none, so the destination's is
    // removed.
    EXPECT_EQ(F(to)->getComdat(), c.keepsComdat ? own : nullptr);
  }
}

} // namespace
