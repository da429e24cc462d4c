// Global variables: byte buffers and strings, plain globals, walking, cloning between
// modules, linkage codes and clearing initializers.
#include "support/test_support.h"

#include <llvm/ADT/APInt.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/Operator.h>

#include <utility>
#include <vector>

using namespace zelto_test;

namespace {

// Fixture for the global variable tests. Globals come either from the zelto_ calls or straight
// from LLVM through NewGlobal, which lets a test set up states independently of the calls it
// examines.
class GlobalsTest : public ContextTest {
protected:
  llvm::LLVMContext &Ctx() { return M(module)->getContext(); }
  llvm::Type *I32() { return llvm::Type::getInt32Ty(Ctx()); }
  llvm::Type *Ptr() { return llvm::PointerType::get(Ctx(), 0); }
  ZeltoType H(llvm::Type *type) { return reinterpret_cast<ZeltoType>(type); }
  ZeltoValue H(llvm::Value *value) { return reinterpret_cast<ZeltoValue>(value); }

  // The global a constant pointer is based on, and its byte offset.
  std::pair<llvm::GlobalVariable *, int64_t> BaseAndOffset(ZeltoValue pointer) {
    // The width has to match the pointer index width of the data layout, 64 bits here. Offsets
    // without inbounds must be accepted because byte buffer pointers carry no such flag. The first
    // result is null if the pointer is not based on a global variable.
    llvm::APInt offset(64, 0);
    llvm::Value *base =
        V(pointer)->stripAndAccumulateConstantOffsets(M(module)->getDataLayout(), offset,
                                                /*AllowNonInbounds=*/true);
    return {llvm::dyn_cast<llvm::GlobalVariable>(base), offset.getSExtValue()};
  }

  llvm::GlobalVariable *NewGlobal(llvm::Module &target, llvm::StringRef name,
                                  llvm::Constant *initializer,
                                  llvm::GlobalValue::LinkageTypes linkage =
                                      llvm::GlobalValue::ExternalLinkage) {
    // Without an initializer there is no type to copy, so the global becomes an i32 declaration.
    // The module owns the new global, and LLVM changes the name if it is already taken.
    llvm::Type *type = initializer ? initializer->getType() : I32();
    return new llvm::GlobalVariable(target, type, false, linkage, initializer, name);
  }
};

TEST_F(GlobalsTest, StringIsPrivateConstantBufferWithTerminatingZero) {
  ZeltoValue pointer = zelto_CreateGlobalString(module, "greeting", "abc");
  auto [global, offset] = BaseAndOffset(pointer);
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(global->getName(), "greeting");
  EXPECT_TRUE(global->isConstant());
  EXPECT_TRUE(global->hasPrivateLinkage());
  EXPECT_FALSE(global->isThreadLocal());
  EXPECT_EQ(global->getAlign(), llvm::MaybeAlign(1));
  EXPECT_EQ(global->getValueType(), llvm::ArrayType::get(llvm::Type::getInt8Ty(Ctx()), 4));
  auto *data = llvm::cast<llvm::ConstantDataArray>(global->getInitializer());
  // The explicit length of 4 makes the comparison include the terminating zero, matching the [4 x
  // i8] type: three characters and the terminator.
  EXPECT_EQ(data->getRawDataValues(), llvm::StringRef("abc\0", 4));
  EXPECT_MODULE_VALID(module);
}

TEST_F(GlobalsTest, ByteBufferPointsAtTheIndexedByte) {
  const uint8_t bytes[] = {1, 2, 3, 4, 5};
  // The last two arguments are the buffer length and the index of the byte to point at. Index 3 of
  // 5 gives a pointer three bytes into the array instead of at its start.
  ZeltoValue pointer = zelto_CreateGlobalByteBuffer(module, "", bytes, 5, 3);
  auto *gep = llvm::dyn_cast<llvm::GEPOperator>(V(pointer));
  ASSERT_NE(gep, nullptr);
  EXPECT_EQ(gep->getSourceElementType(), llvm::ArrayType::get(llvm::Type::getInt8Ty(Ctx()), 5));
  EXPECT_EQ(gep->getNoWrapFlags(), llvm::GEPNoWrapFlags::none());
  // The first index steps over the pointer and stays at the array itself, while the second selects
  // the byte. Both are i32.
  ASSERT_EQ(gep->getNumIndices(), 2u);
  for (llvm::Value *index : gep->indices())
    EXPECT_TRUE(index->getType()->isIntegerTy(32));
  auto [global, offset] = BaseAndOffset(pointer);
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(offset, 3);
  EXPECT_FALSE(global->hasName());
  EXPECT_MODULE_VALID(module);
}

// LLVM represents an all-zero array as ConstantAggregateZero and not as ConstantDataArray, so code
// that reads such a buffer back must handle both forms.
TEST_F(GlobalsTest, AllZeroByteBufferHasZeroInitializer) {
  const uint8_t bytes[8] = {};
  auto [global, offset] = BaseAndOffset(zelto_CreateGlobalByteBuffer(module, "z", bytes, 8, 0));
  ASSERT_NE(global, nullptr);
  EXPECT_TRUE(llvm::isa<llvm::ConstantAggregateZero>(global->getInitializer()));
}

TEST_F(GlobalsTest, VariableAlignmentIsAtLeastSixteenAndAPowerOfTwo) {
  // Pairs of requested and resulting alignment. The request is rounded down to a power of two and
  // then raised to at least 16: 100 becomes 64, 48 becomes 32, 24 becomes 16, and 0 or 4 also end
  // at 16.
  const std::pair<uint32_t, uint64_t> cases[] = {{0, 16}, {4, 16}, {16, 16}, {24, 16},
                                                 {48, 32}, {64, 64}, {100, 64}};
  for (auto [requested, expected] : cases) {
    auto *global = llvm::cast<llvm::GlobalVariable>(V(zelto_CreateGlobalVariable(
        module, H(I32()), "g", false, nullptr, false, requested)));
    EXPECT_EQ(global->getAlign(), llvm::MaybeAlign(expected)) << "requested " << requested;
  }
}

TEST_F(GlobalsTest, VariableTakesConstancyInitializerAndExternalInitialisation) {
  llvm::Constant *five = llvm::ConstantInt::get(I32(), 5);
  auto *defined = llvm::cast<llvm::GlobalVariable>(
      V(zelto_CreateGlobalVariable(module, H(I32()), "defined", true, H(five), false, 8)));
  EXPECT_TRUE(defined->isConstant());
  EXPECT_EQ(defined->getInitializer(), five);
  EXPECT_TRUE(defined->hasExternalLinkage());
  EXPECT_FALSE(defined->isExternallyInitialized());
  EXPECT_FALSE(defined->isThreadLocal());

  // A null initializer gives a declaration. The flag before the alignment marks the global as
  // externally initialized, independently of whether it has an initializer.
  auto *declared = llvm::cast<llvm::GlobalVariable>(
      V(zelto_CreateGlobalVariable(module, H(I32()), "", false, nullptr, true, 0)));
  EXPECT_TRUE(declared->isDeclaration());
  EXPECT_FALSE(declared->hasName());
  EXPECT_FALSE(declared->isConstant());
  EXPECT_TRUE(declared->isExternallyInitialized());
  EXPECT_MODULE_VALID(module);
}

TEST_F(GlobalsTest, ForEachVisitsGlobalsInModuleOrder) {
  for (const char *name : {"a", "b", "c"})
    NewGlobal(*M(module), name, nullptr);
  struct Seen {
    ZeltoModule module;
    std::vector<std::string> names;
  } seen{nullptr, {}};
  // The lambda captures nothing, so it can be passed as a plain function pointer, and its state
  // travels through the user argument. The module in that state starts as null, so the check below
  // proves that the callback was handed the right one.
  zelto_ForEachModuleGlobal(module, &seen, [](void *user, ZeltoModule m, ZeltoValue global) {
    auto *state = static_cast<Seen *>(user);
    state->module = m;
    state->names.push_back(V(global)->getName().str());
  });
  EXPECT_EQ(seen.module, module);
  EXPECT_EQ(seen.names, (std::vector<std::string>{"a", "b", "c"}));
}

// With true as the last argument, a global whose name already exists in the destination is kept,
// and just its alignment may go up. Source 16 against destination 4 gives 16, while the
// destination's value of 2 stays and the source's 1 is ignored.
TEST_F(GlobalsTest, MergeRaisesAlignmentOfTheExistingGlobal) {
  ZeltoModule source = zelto_BeginModule(context, "source");
  NewGlobal(*M(source), "shared", llvm::ConstantInt::get(I32(), 1))->setAlignment(llvm::Align(16));
  NewGlobal(*M(module), "shared", llvm::ConstantInt::get(I32(), 2))->setAlignment(llvm::Align(4));
  zelto_CloneGlobals(source, module, true);
  ASSERT_EQ(M(module)->global_size(), 1u);
  llvm::GlobalVariable *shared = M(module)->getGlobalVariable("shared");
  EXPECT_EQ(shared->getAlign(), llvm::MaybeAlign(16));
  EXPECT_EQ(llvm::cast<llvm::ConstantInt>(shared->getInitializer())->getZExtValue(), 2u);

  // A smaller source alignment leaves the destination's alone.
  M(source)->getGlobalVariable("shared")->setAlignment(llvm::Align(8));
  zelto_CloneGlobals(source, module, true);
  EXPECT_EQ(shared->getAlign(), llvm::MaybeAlign(16));
  zelto_DestroyModule(source);
}

TEST_F(GlobalsTest, CloneBringsTheGlobalsAnInitializerPointsAt) {
  ZeltoModule source = zelto_BeginModule(context, "source");
  llvm::GlobalVariable *target = NewGlobal(*M(source), "target", llvm::ConstantInt::get(I32(), 9));
  target->setThreadLocal(true);
  target->setSection(".zdata");
  target->setAlignment(llvm::Align(32));
  // The initializer is the address of "target", so the copy of this global can't be completed
  // before "target" has a counterpart in the destination.
  NewGlobal(*M(source), "pointer", target);

  zelto_CloneGlobals(source, module, false);

  llvm::GlobalVariable *copyTarget = M(module)->getGlobalVariable("target");
  llvm::GlobalVariable *copyPointer = M(module)->getGlobalVariable("pointer");
  ASSERT_NE(copyTarget, nullptr);
  ASSERT_NE(copyPointer, nullptr);
  EXPECT_EQ(M(module)->global_size(), 2u);
  // The copied initializer must refer to the copied target. A reference back to the global in the
  // source module would make the destination invalid and would dangle once the source is
  // destroyed.
  EXPECT_EQ(copyPointer->getInitializer(), copyTarget);
  EXPECT_TRUE(copyTarget->isThreadLocal());
  EXPECT_EQ(copyTarget->getSection(), ".zdata");
  EXPECT_EQ(copyTarget->getAlign(), llvm::MaybeAlign(32));
  EXPECT_EQ(llvm::cast<llvm::ConstantInt>(copyTarget->getInitializer())->getZExtValue(), 9u);
  EXPECT_MODULE_VALID(module);
  EXPECT_MODULE_VALID(source);
  zelto_DestroyModule(source);
}

// Cloning has to remember which copy belongs to which source global. Without that, a cycle would
// not end, and a global reached along two paths would be copied twice.
TEST_F(GlobalsTest, CloneMakesOneCopyOfSelfReferencesCyclesAndSharedTargets) {
  ZeltoModule source = zelto_BeginModule(context, "source");
  llvm::Module &s = *M(source);
  // An unnamed private global reached first directly, then from an initializer.
  llvm::GlobalVariable *unnamed =
      NewGlobal(s, "", llvm::ConstantInt::get(I32(), 3), llvm::GlobalValue::PrivateLinkage);
  // The private global has no name, so a lookup by name can't tell that it was copied already when
  // this initializer leads to it a second time.
  NewGlobal(s, "toUnnamed", unnamed);
  // A global whose initializer is its own address.
  auto *self = new llvm::GlobalVariable(s, Ptr(), false, llvm::GlobalValue::ExternalLinkage,
                                        nullptr, "self");
  // The initializer is set afterwards because a global has to exist before its own address can be
  // used. The pair "a" and "b" is closed the same way.
  self->setInitializer(self);
  // Two globals pointing at each other.
  auto *a = new llvm::GlobalVariable(s, Ptr(), false, llvm::GlobalValue::ExternalLinkage,
                                     nullptr, "a");
  auto *b = new llvm::GlobalVariable(s, Ptr(), false, llvm::GlobalValue::ExternalLinkage, a, "b");
  a->setInitializer(b);

  zelto_CloneGlobals(source, module, false);

  llvm::Module &d = *M(module);
  // Five globals on both sides. An extra copy of the unnamed one would show here, since it can't
  // be looked up by name.
  EXPECT_EQ(d.global_size(), s.global_size());
  llvm::GlobalVariable *copySelf = d.getGlobalVariable("self");
  ASSERT_NE(copySelf, nullptr);
  EXPECT_EQ(copySelf->getInitializer(), copySelf);
  llvm::GlobalVariable *copyA = d.getGlobalVariable("a");
  llvm::GlobalVariable *copyB = d.getGlobalVariable("b");
  ASSERT_NE(copyA, nullptr);
  ASSERT_NE(copyB, nullptr);
  EXPECT_EQ(copyA->getInitializer(), copyB);
  EXPECT_EQ(copyB->getInitializer(), copyA);
  llvm::Value *copyUnnamed = d.getGlobalVariable("toUnnamed")->getInitializer();
  ASSERT_TRUE(llvm::isa<llvm::GlobalVariable>(copyUnnamed));
  EXPECT_EQ(llvm::cast<llvm::GlobalVariable>(copyUnnamed)->getParent(), &d);
  EXPECT_MODULE_VALID(module);
  zelto_DestroyModule(source);
}

TEST_F(GlobalsTest, CloneUsesGlobalsTheDestinationAlreadyHas) {
  ZeltoModule source = zelto_BeginModule(context, "source");
  llvm::GlobalVariable *target = NewGlobal(*M(source), "target", llvm::ConstantInt::get(I32(), 1));
  NewGlobal(*M(source), "pointer", target);
  // The existing global has internal linkage, which Module::getGlobalVariable skips by default.
  // Cloning must still find it by name and point the new "pointer" at it instead of adding a
  // second "target".
  llvm::GlobalVariable *existing = NewGlobal(*M(module), "target", llvm::ConstantInt::get(I32(), 2),
                                             llvm::GlobalValue::InternalLinkage);
  zelto_CloneGlobals(source, module, false);
  EXPECT_EQ(M(module)->global_size(), 2u);
  EXPECT_EQ(M(module)->getGlobalVariable("pointer")->getInitializer(), existing);

  // Cloning a module into itself makes nothing new.
  zelto_CloneGlobals(source, source, false);
  EXPECT_EQ(M(source)->global_size(), 2u);
  zelto_DestroyModule(source);
}

// Code 0 exports, 1 is plain external, 2 is private and 3 is internal. Any other code falls back
// to private, whereas unknown codes for functions change nothing. Visibility ends up default in
// every row, and code 1 alone turns the global into a non-constant.
TEST_F(GlobalsTest, LinkageCodes) {
  struct Case {
    int code;
    // Visibility given to the global before the call. Hidden visibility makes LLVM set dso_local,
    // which code 0 leaves in place and code 1 clears, as the second and third rows show.
    llvm::GlobalValue::VisibilityTypes before;
    llvm::GlobalValue::LinkageTypes linkage;
    llvm::GlobalValue::DLLStorageClassTypes storage;
    bool dsoLocal;
    bool constant;
  } cases[] = {
      {0, llvm::GlobalValue::DefaultVisibility, llvm::GlobalValue::ExternalLinkage,
       llvm::GlobalValue::DLLExportStorageClass, false, true},
      {0, llvm::GlobalValue::HiddenVisibility, llvm::GlobalValue::ExternalLinkage,
       llvm::GlobalValue::DLLExportStorageClass, true, true},
      {1, llvm::GlobalValue::HiddenVisibility, llvm::GlobalValue::ExternalLinkage,
       llvm::GlobalValue::DefaultStorageClass, false, false},
      {2, llvm::GlobalValue::HiddenVisibility, llvm::GlobalValue::PrivateLinkage,
       llvm::GlobalValue::DefaultStorageClass, true, true},
      {3, llvm::GlobalValue::ProtectedVisibility, llvm::GlobalValue::InternalLinkage,
       llvm::GlobalValue::DefaultStorageClass, true, true},
      {7, llvm::GlobalValue::DefaultVisibility, llvm::GlobalValue::PrivateLinkage,
       llvm::GlobalValue::DefaultStorageClass, true, true},
      {-1, llvm::GlobalValue::DefaultVisibility, llvm::GlobalValue::PrivateLinkage,
       llvm::GlobalValue::DefaultStorageClass, true, true},
  };
  for (const Case &c : cases) {
    llvm::GlobalVariable *global = NewGlobal(*M(module), "g", llvm::ConstantInt::get(I32(), 1));
    global->setConstant(true);
    global->setVisibility(c.before);
    // Starts from a storage class other than the expected one, so a call that forgot to set it
    // would be noticed.
    global->setDLLStorageClass(c.code == 0 ? llvm::GlobalValue::DefaultStorageClass
                                           : llvm::GlobalValue::DLLExportStorageClass);
    zelto_SetGlobalVariableLinkage(H(global), c.code);
    SCOPED_TRACE("code " + std::to_string(c.code));
    EXPECT_EQ(global->getLinkage(), c.linkage);
    EXPECT_TRUE(global->hasDefaultVisibility());
    EXPECT_EQ(global->getDLLStorageClass(), c.storage);
    EXPECT_EQ(global->isDSOLocal(), c.dsoLocal);
    EXPECT_EQ(global->isConstant(), c.constant);
  }
  EXPECT_MODULE_VALID(module);
}

TEST_F(GlobalsTest, GlobalOnlyOperationsLeaveOtherValuesAlone) {
  llvm::Function *function = llvm::Function::Create(
      llvm::FunctionType::get(I32(), false), llvm::GlobalValue::ExternalLinkage, "f", *M(module));
  // Both calls accept any value handle but act on global variables only. For a global, code 2
  // would mean private linkage, so the function still being external shows that the call had no
  // effect.
  zelto_SetGlobalVariableLinkage(H(function), 2);
  zelto_ClearGlobalVariableInitialiser(H(function));
  EXPECT_TRUE(function->hasExternalLinkage());
}

// Removing the initializer turns a definition into a declaration. The global has external linkage
// here, which a declaration needs for the module to remain valid.
TEST_F(GlobalsTest, ClearInitialiserMakesADeclaration) {
  llvm::GlobalVariable *global = NewGlobal(*M(module), "g", llvm::ConstantInt::get(I32(), 1));
  zelto_ClearGlobalVariableInitialiser(H(global));
  EXPECT_TRUE(global->isDeclaration());
  EXPECT_FALSE(global->hasInitializer());
  EXPECT_MODULE_VALID(module);
}

} // namespace
