// The debug-information builder in function bodies: subprograms, source locations, local and
// parameter variables, and parameters mirrored to stack slots.
#include "support/test_support.h"

#include <llvm/BinaryFormat/Dwarf.h>
#include <llvm/IR/DebugInfo.h>
#include <llvm/IR/DebugInfoMetadata.h>
#include <llvm/IR/DebugProgramInstruction.h>
#include <llvm/IR/Instructions.h>

#include <cstdint>
#include <initializer_list>
#include <utility>

using namespace zelto_test;

namespace {

// Metadata handles are plain LLVM pointers in disguise. DAs below lets null through, so a test can
// assert on the result, but a node of another class trips LLVM's cast check.
llvm::Metadata *D(ZeltoDebugMetadata node) { return reinterpret_cast<llvm::Metadata *>(node); }
template <typename T> T *DAs(ZeltoDebugMetadata node) { return llvm::cast_or_null<T>(D(node)); }
// Declarations of variables are debug records, not instructions, so they have a handle type of
// their own and cannot go through V().
llvm::DbgVariableRecord *R(ZeltoDebugRecord record) {
  return llvm::cast<llvm::DbgVariableRecord>(reinterpret_cast<llvm::DbgRecord *>(record));
}
llvm::AllocaInst *A(ZeltoValue local) { return llvm::cast<llvm::AllocaInst>(V(local)); }

// Passed as the argument number to say that a variable is no parameter. Parameters are counted
// from 1.
constexpr uint32_t kPlainLocal = 0xFFFFFFFFu;

// Each test gets a debug module with one source file on top of the base fixture's module. A test
// that opens a body stores it in `body`, so it is ended even if an assertion leaves the test
// early.
class DebugFunctionTest : public ContextTest {
protected:
  // The base class runs first because it creates the context and module that the debug module is
  // attached to.
  void SetUp() override {
    ContextTest::SetUp();
    debug = zelto_CreateDebugModule(module, 3, "main.cs", "/src", "1.2");
    file = zelto_CreateDebugFile(debug, "main.cs", "/src", nullptr, 0);
  }
  // Takes things down in reverse order: an open body still uses the debug module, and the debug
  // module still refers to the IR module that the base class destroys.
  void TearDown() override {
    if (body)
      zelto_EndFunctionBody(body);
    zelto_DestroyDebugModule(debug);
    ContextTest::TearDown();
  }

  // Ty and DTy take the same type codes, one for the IR type and the other for its debug
  // description. Tests pass the same code to both so that the two sides match.
  ZeltoType Ty(uint32_t code) { return zelto_GetBuiltinType(context, code); }
  ZeltoDebugMetadata DTy(uint32_t code) { return zelto_GetDebugBuiltinType(debug, code); }

  // A function of named parameters.
  ZeltoValue Declare(const char *name, ZeltoType result,
                     std::initializer_list<std::pair<ZeltoType, const char *>> parameters) {
    // Parameters are added in list order, so the first pair becomes argument 0 of
    // zelto_LoadArgument.
    ZeltoFunctionDeclBuilder decl = zelto_BeginFunction(module, result, 0, name);
    for (const auto &[type, parameterName] : parameters)
      zelto_AddFunctionParameter(decl, type, parameterName, false, 0, 0);
    return zelto_EndFunction(decl);
  }
  // A subprogram of the file at the line.
  ZeltoDebugMetadata Subprogram(const char *name, ZeltoDebugMetadata result,
                                std::initializer_list<ZeltoDebugMetadata> parameters,
                                int32_t line = 10) {
    // Uses the name for both source and linkage, gives no scope and marks no object pointer (-1).
    // A null `result` describes a function that returns nothing.
    ZeltoDebugFunctionBuilder builder =
        zelto_BeginDebugFunction(debug, name, name, result, nullptr, -1);
    for (ZeltoDebugMetadata parameter : parameters)
      zelto_AddDebugFunctionParameter(builder, parameter, "p");
    return zelto_EndDebugFunction(builder, file, line);
  }
  void EndBody() {
    // Clearing `body` after ending it keeps TearDown from ending the same builder a second time.
    // Tests call this before verifying, while the module is complete.
    zelto_EndFunctionBody(body);
    body = nullptr;
  }

  ZeltoDebugModule debug = nullptr;
  ZeltoDebugMetadata file = nullptr;
  ZeltoFunctionBodyBuilder body = nullptr;
};

// ---- Subprograms ----

TEST_F(DebugFunctionTest, ObjectPointerIndexMarksExactlyThatParameter) {
  ZeltoDebugMetadata self = zelto_NewDebugPointerType(debug, DTy(5));
  ZeltoDebugMetadata count = DTy(11);
  // 0 and 1 each mark one of the two parameters and -1 marks neither, so the loop below also sees
  // a subprogram without an object pointer.
  for (int32_t index : {0, 1, -1}) {
    SCOPED_TRACE(index);
    ZeltoDebugFunctionBuilder builder =
        zelto_BeginDebugFunction(debug, "Run", "App_Run", DTy(14), nullptr, index);
    zelto_AddDebugFunctionParameter(builder, self, "this");
    zelto_AddDebugFunctionParameter(builder, count, "count");
    auto *subprogram = DAs<llvm::DISubprogram>(zelto_EndDebugFunction(builder, file, 4));
    ASSERT_NE(subprogram, nullptr);
    // The type array begins with the result type, so two parameters give three entries and
    // parameter n stands at n + 1.
    llvm::DITypeRefArray types = subprogram->getType()->getTypeArray();
    ASSERT_EQ(types.size(), 3u);
    EXPECT_EQ(types[0], D(DTy(14)));
    const ZeltoDebugMetadata given[] = {self, count};
    for (int parameter = 0; parameter < 2; ++parameter) {
      llvm::DIType *type = types[parameter + 1];
      // An unmarked parameter must be the very node that was passed in, not an equal copy.
      if (parameter != index) {
        EXPECT_EQ(type, D(given[parameter]));
        continue;
      }
      // The mark has to sit on a new node with the same tag and size. Setting the flag on the
      // given node would mark every other use of that type as well.
      EXPECT_NE(type, D(given[parameter]));
      EXPECT_EQ(type->getFlags(), llvm::DINode::FlagObjectPointer);
      EXPECT_TRUE(type->isUniqued());
      EXPECT_EQ(type->getTag(), DAs<llvm::DIType>(given[parameter])->getTag());
      EXPECT_EQ(type->getSizeInBits(), DAs<llvm::DIType>(given[parameter])->getSizeInBits());
    }
    EXPECT_EQ(subprogram->getType()->getCC(), 0u);
    EXPECT_EQ(subprogram->getType()->getFlags(), llvm::DINode::FlagZero);
  }
}

TEST_F(DebugFunctionTest, WithoutStructScopeAFunctionOfTheFileIsDefined) {
  // A basic type is metadata but no structure. It is treated like a missing scope: the subprogram
  // belongs to the file instead of being refused.
  ZeltoDebugMetadata notAStruct = DTy(11);
  for (ZeltoDebugMetadata scope : {ZeltoDebugMetadata(nullptr), notAStruct}) {
    ZeltoDebugFunctionBuilder builder =
        zelto_BeginDebugFunction(debug, "Main", "app_main", nullptr, scope, -1);
    auto *subprogram = DAs<llvm::DISubprogram>(zelto_EndDebugFunction(builder, file, 21));
    ASSERT_NE(subprogram, nullptr);
    EXPECT_EQ(subprogram->getScope(), D(file));
    EXPECT_EQ(subprogram->getFile(), D(file));
    EXPECT_EQ(subprogram->getName(), "Main");
    EXPECT_EQ(subprogram->getLinkageName(), "app_main");
    EXPECT_EQ(subprogram->getLine(), 21u);
    EXPECT_EQ(subprogram->getScopeLine(), 21u);
    EXPECT_EQ(subprogram->getFlags(), llvm::DINode::FlagZero);
    // The fixture's debug module was created with flags 3, and the subprogram carries just the
    // definition flag. The next test uses flags 7 and sees the optimised flag added.
    EXPECT_EQ(subprogram->getSPFlags(), llvm::DISubprogram::SPFlagDefinition);
    // The module has a single compile unit here, the one from SetUp, so the first in the list is
    // the expected one.
    EXPECT_EQ(subprogram->getUnit(), M(module)->debug_compile_units_begin().operator*());
  }
  // A null builder is tolerated by both calls: ending it gives null, and adding a parameter to it
  // does nothing.
  EXPECT_EQ(zelto_EndDebugFunction(nullptr, file, 1), nullptr);
  zelto_AddDebugFunctionParameter(nullptr, DTy(11), "ignored");
}

TEST_F(DebugFunctionTest, StructScopeMakesAMethodAndOptimisedModulesOptimisedSubprograms) {
  // A second debug module on the same IR module. Its flags are the fixture's 3 plus 4, and that
  // extra bit is what makes its subprograms optimised ones.
  ZeltoDebugModule optimised = zelto_CreateDebugModule(module, 7, "o.cs", "/src", "1.2");
  ZeltoType irStruct = zelto_CreateStruct(module, "Box", 0);
  ZeltoStructBodyBuilder irBody = zelto_BeginStructBody(module, irStruct, 0);
  zelto_AddStructMember(irBody, Ty(11), "value", 0);
  zelto_EndStructBody(irBody, 0);
  // This local hides the fixture's `body`, which stays null, so TearDown has no function body to
  // end. The IR structure is complete before the debug description refers to it.
  ZeltoDebugStructBodyBuilder body = zelto_BeginDebugStructBody(
      optimised, irStruct, zelto_CreateDebugStruct(optimised, "Box"), 0);
  zelto_AddDebugStructMember(body, zelto_GetDebugBuiltinType(optimised, 11), "value");
  ZeltoDebugMetadata box = zelto_EndDebugStructBody(body);

  // The finished structure is the scope, which makes the function a method. Index 0 marks `this`
  // as the object pointer.
  ZeltoDebugFunctionBuilder builder =
      zelto_BeginDebugFunction(optimised, "Get", "Box_Get", nullptr, box, 0);
  zelto_AddDebugFunctionParameter(builder, zelto_NewDebugPointerType(optimised, box), "this");
  auto *method = DAs<llvm::DISubprogram>(zelto_EndDebugFunction(builder, file, 8));
  ASSERT_NE(method, nullptr);
  EXPECT_EQ(method->getScope(), D(box));
  EXPECT_EQ(method->getLine(), 8u);
  // The method is not virtual, so it has no slot in a table and names no containing type.
  EXPECT_EQ(method->getVirtualIndex(), 0u);
  EXPECT_EQ(method->getContainingType(), nullptr);
  EXPECT_EQ(method->getSPFlags(),
            llvm::DISubprogram::SPFlagDefinition | llvm::DISubprogram::SPFlagOptimized);
  // TearDown knows only `debug`, so the second debug module must be destroyed here, before the
  // base class takes the IR module away.
  zelto_DestroyDebugModule(optimised);
}

// ---- Source locations ----

TEST_F(DebugFunctionTest, LocationAttachesTheFirstSubprogramAndMarksInstructions) {
  ZeltoValue function = Declare("add", Ty(11), {{Ty(11), "a"}, {Ty(11), "b"}});
  ZeltoDebugMetadata first = Subprogram("add", DTy(11), {DTy(11), DTy(11)});
  ZeltoDebugMetadata second = Subprogram("other", nullptr, {});
  body = zelto_BeginFunctionBody(function, debug);

  // Besides setting the line for the instructions that follow, the first call attaches its
  // subprogram to the function, which had none until then.
  zelto_SetCurrentDebugLocation(body, first, 12);
  EXPECT_EQ(F(function)->getSubprogram(), D(first));
  ZeltoValue sum = zelto_Add(body, zelto_LoadArgument(body, 0), zelto_LoadArgument(body, 1), false);
  zelto_SetCurrentDebugLocation(body, nullptr, 99); // keeps line 12
  ZeltoValue twice = zelto_Add(body, sum, sum, false);
  zelto_SetCurrentDebugLocation(body, second, 13); // a subprogram is there already
  EXPECT_EQ(F(function)->getSubprogram(), D(first));
  // Returns to the function's own subprogram before the next instruction is emitted. LLVM's
  // verifier rejects an instruction whose location lies in another subprogram without being
  // inlined from it.
  zelto_SetCurrentDebugLocation(body, first, 14);
  zelto_Return(body, twice);
  EndBody();

  // Both additions expect 12, the second because the call with the null scope came between them.
  // The column is 0 since the interface takes only a line.
  const std::pair<ZeltoValue, unsigned> expected[] = {{sum, 12}, {twice, 12}};
  for (const auto &[value, line] : expected) {
    const llvm::DebugLoc &location = llvm::cast<llvm::Instruction>(V(value))->getDebugLoc();
    ASSERT_TRUE(location);
    EXPECT_EQ(location.getLine(), line);
    EXPECT_EQ(location.getCol(), 0u);
    EXPECT_EQ(location.getScope(), D(first));
    EXPECT_EQ(location.getInlinedAt(), nullptr);
  }
  EXPECT_EQ(F(function)->getEntryBlock().getTerminator()->getDebugLoc().getLine(), 14u);
  // Finalising comes before verification, because a debug module still under construction may hold
  // nodes that are not yet resolved.
  zelto_FinalizeDebugModule(debug, 1);
  EXPECT_MODULE_VALID(module);
}

TEST_F(DebugFunctionTest, LexicalBlockScopeAttachesItsSubprogram) {
  ZeltoValue function = Declare("g", Ty(0), {});
  ZeltoDebugMetadata subprogram = Subprogram("g", nullptr, {});
  // A function can only have a subprogram attached, not a block. The call must therefore find the
  // subprogram around the block, while the instruction's location keeps the block itself as its
  // scope.
  ZeltoDebugMetadata block = zelto_CreateDebugLexicalBlock(debug, subprogram, file);
  body = zelto_BeginFunctionBody(function, debug);
  zelto_SetCurrentDebugLocation(body, block, 3);
  zelto_Return(body, nullptr);
  EndBody();
  EXPECT_EQ(F(function)->getSubprogram(), D(subprogram));
  EXPECT_EQ(F(function)->getEntryBlock().getTerminator()->getDebugLoc().getScope(), D(block));
  zelto_FinalizeDebugModule(debug, 1);
  EXPECT_MODULE_VALID(module);
}

// ---- Variables ----

TEST_F(DebugFunctionTest, LocalVariablesArePlainOrParameterVariables) {
  ZeltoValue function = Declare("h", Ty(0), {{Ty(11), "n"}});
  ZeltoDebugMetadata subprogram = Subprogram("h", nullptr, {DTy(11)});
  body = zelto_BeginFunctionBody(function, debug);
  zelto_SetCurrentDebugLocation(body, subprogram, 2);
  ZeltoValue first = zelto_CreateLocalVariable(body, Ty(11), "first", 0);
  ZeltoValue second = zelto_CreateLocalVariable(body, Ty(13), "second", 0);

  // One row for each way of declaring: what is passed in and what the variable must report
  // afterwards.
  struct Case {
    ZeltoValue local;
    const char *name;
    uint32_t argument;
    const char *expectedName;
    unsigned expectedArgument;
  };
  // The first name loses its generated parts: `Outer.<>c__DisplayClass_1`2` comes back as
  // `Outer::1`, with the dot written as `::` and the backtick suffix gone. An ordinary name such
  // as `n` is left as it is. The plain marker turns into argument number 0, which in LLVM means no
  // parameter.
  const Case cases[] = {{first, "Outer.<>c__DisplayClass_1`2", kPlainLocal, "Outer::1", 0},
                        {second, "n", 1, "n", 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    llvm::DbgVariableRecord *record = R(zelto_CreateDebugLocalVariable(
        debug, c.local, subprogram, DTy(11), c.name, file, 30, c.argument));
    ASSERT_TRUE(record->isDbgDeclare());
    EXPECT_EQ(record->getAddress(), V(c.local));
    // An empty expression says that the variable lives directly at the address of its stack slot,
    // with no offset or further load.
    EXPECT_EQ(record->getExpression()->getNumElements(), 0u);
    EXPECT_EQ(record->getDebugLoc().getLine(), 30u);
    EXPECT_EQ(record->getDebugLoc().getCol(), 0u);
    EXPECT_EQ(record->getDebugLoc().getScope(), D(subprogram));
    llvm::DILocalVariable *variable = record->getVariable();
    EXPECT_EQ(variable->getName(), c.expectedName);
    EXPECT_EQ(variable->getArg(), c.expectedArgument);
    EXPECT_EQ(variable->isParameter(), c.expectedArgument != 0);
    EXPECT_EQ(variable->getType(), D(DTy(11)));
    EXPECT_EQ(variable->getFile(), D(file));
    EXPECT_EQ(variable->getLine(), 30u);
    EXPECT_EQ(variable->getFlags(), llvm::DINode::FlagZero);
    EXPECT_EQ(variable->getAlignInBits(), 0u);
    // Exactly one declaration may refer to the slot; a second would describe the same storage
    // twice.
    EXPECT_EQ(llvm::findDVRDeclares(V(c.local)).size(), 1u);
  }
  zelto_Return(body, nullptr);
  EndBody();
  zelto_FinalizeDebugModule(debug, 1);
  EXPECT_MODULE_VALID(module);
}

TEST_F(DebugFunctionTest, DeclarationFollowsTheAllocaOrEndsItsBlock) {
  ZeltoValue function = Declare("k", Ty(0), {});
  ZeltoDebugMetadata subprogram = Subprogram("k", nullptr, {});
  body = zelto_BeginFunctionBody(function, debug);
  zelto_SetCurrentDebugLocation(body, subprogram, 2);
  ZeltoValue later = zelto_CreateLocalVariable(body, Ty(11), "later", 0);
  // New locals go to the front of the entry block, so the one created last comes first. The
  // assertion below fixes this order, on which the rest of the test depends.
  ZeltoValue top = zelto_CreateLocalVariable(body, Ty(11), "top", 0); // now ahead of "later"
  ASSERT_EQ(A(top)->getNextNode(), A(later));

  // "later" is the block's last instruction: its declaration waits at the end of the block.
  llvm::DbgVariableRecord *atEnd = R(zelto_CreateDebugLocalVariable(
      debug, later, subprogram, DTy(11), "later", file, 3, kPlainLocal));
  // LLVM attaches a debug record to the instruction that follows it. Nothing follows `later` yet,
  // so the record is held by the block's trailing marker.
  llvm::BasicBlock *entry = A(later)->getParent();
  llvm::DbgMarker *trailing = entry->getTrailingDbgRecords();
  ASSERT_NE(trailing, nullptr);
  EXPECT_EQ(atEnd->getMarker(), trailing);

  llvm::DbgVariableRecord *afterTop =
      R(zelto_CreateDebugLocalVariable(debug, top, subprogram, DTy(11), "top", file, 4, kPlainLocal));
  // Placing the declaration after `top` means attaching it to the next instruction, which is
  // `later`.
  EXPECT_EQ(afterTop->getMarker()->MarkedInstr, A(later));

  zelto_Return(body, nullptr);
  EndBody();
  // Emitting the return gives the waiting record an instruction to attach to. If it stayed behind
  // in the trailing marker, the finished block would be malformed.
  EXPECT_EQ(atEnd->getMarker()->MarkedInstr, entry->getTerminator());
  zelto_FinalizeDebugModule(debug, 1);
  EXPECT_MODULE_VALID(module);
}

TEST_F(DebugFunctionTest, MirroredParametersLiveInDeclaredStackSlots) {
  ZeltoValue function = Declare("mix", Ty(13), {{Ty(11), "count"}, {Ty(13), "scale"}});
  ZeltoDebugMetadata subprogram = Subprogram("mix", DTy(13), {DTy(11), DTy(13)}, 40);
  body = zelto_BeginFunctionBody(function, debug);
  // Has to come before the mirroring: it attaches the subprogram to the function, and without one
  // the next call is a fatal error.
  zelto_SetCurrentDebugLocation(body, subprogram, 40);
  zelto_MirrorParametersToStackSlot(body, subprogram, file, 41);

  llvm::Function *fn = F(function);
  llvm::DITypeRefArray types = DAs<llvm::DISubprogram>(subprogram)->getType()->getTypeArray();
  const char *names[] = {"count", "scale"};
  for (uint32_t index = 0; index < 2; ++index) {
    SCOPED_TRACE(index);
    llvm::Argument *argument = fn->getArg(index);
    // After the mirroring, loading an argument reads its stack slot instead of returning the LLVM
    // argument directly. The slot is found by following the load back to its address.
    auto *load = llvm::dyn_cast<llvm::LoadInst>(V(zelto_LoadArgument(body, index)));
    ASSERT_NE(load, nullptr);
    auto *slot = llvm::dyn_cast<llvm::AllocaInst>(load->getPointerOperand());
    ASSERT_NE(slot, nullptr);
    // Named after the argument (LLVM makes the name unique in the function).
    EXPECT_TRUE(slot->getName().starts_with(names[index])) << slot->getName().str();
    EXPECT_EQ(slot->getAllocatedType(), argument->getType());

    // The slot is stored the argument itself once.
    int stores = 0;
    // The loads are users of the slot as well, so only the stores are counted. More than one would
    // mean that the parameter was overwritten or mirrored twice.
    for (llvm::User *user : slot->users())
      if (auto *store = llvm::dyn_cast<llvm::StoreInst>(user)) {
        ++stores;
        EXPECT_EQ(store->getValueOperand(), argument);
      }
    EXPECT_EQ(stores, 1);

    auto declarations = llvm::findDVRDeclares(slot);
    ASSERT_EQ(declarations.size(), 1u);
    llvm::DILocalVariable *variable = declarations[0]->getVariable();
    EXPECT_EQ(variable->getName(), names[index]);
    // Arguments are numbered from 1, so index 0 becomes 1. The type also sits at index + 1, but
    // for another reason: entry 0 of the array is the result type.
    EXPECT_EQ(variable->getArg(), index + 1);
    EXPECT_EQ(variable->getType(), types[index + 1]);
    EXPECT_EQ(variable->getScope(), D(subprogram));
    EXPECT_EQ(variable->getLine(), 41u);
  }
  // Uses both mirrored values in real code before the module is verified. `count` is converted
  // first, because LLVM multiplies only operands of one type.
  ZeltoValue product = zelto_Mul(
      body, zelto_ConvertTo(body, zelto_LoadArgument(body, 0), 1, Ty(13), 1),
      zelto_LoadArgument(body, 1), false);
  zelto_Return(body, product);
  EndBody();
  zelto_FinalizeDebugModule(debug, 1);
  EXPECT_MODULE_VALID(module);
}

TEST_F(DebugFunctionTest, MirroringWithAShortSubprogramLeavesTheRestUntyped) {
  ZeltoValue function = Declare("short", Ty(0), {{Ty(11), "a"}, {Ty(11), "b"}});
  // The function has two parameters but the subprogram describes one, so its type array holds two
  // entries: the result and `a`. Parameter `b` would need entry 2, which does not exist.
  ZeltoDebugMetadata subprogram = Subprogram("short", nullptr, {DTy(11)});
  body = zelto_BeginFunctionBody(function, debug);
  zelto_SetCurrentDebugLocation(body, subprogram, 1);
  zelto_MirrorParametersToStackSlot(body, subprogram, file, 1);
  auto *slot = llvm::cast<llvm::LoadInst>(V(zelto_LoadArgument(body, 1)))->getPointerOperand();
  auto declarations = llvm::findDVRDeclares(slot);
  // The missing type does not suppress the declaration: `b` still has its slot and its variable,
  // only with a null type, and the module must verify like that.
  ASSERT_EQ(declarations.size(), 1u);
  EXPECT_EQ(declarations[0]->getVariable()->getType(), nullptr);
  zelto_Return(body, nullptr);
  EndBody();
  zelto_FinalizeDebugModule(debug, 1);
  EXPECT_MODULE_VALID(module);
}

TEST_F(DebugFunctionTest, LineTablesOnlyDeclaresNoVariables) {
  // 11 is the fixture's 3 plus 8, and that added bit leaves variables out. The test uses this
  // debug module throughout, including for the body, because the body's own debug module governs
  // the mirroring.
  ZeltoDebugModule lines = zelto_CreateDebugModule(module, 11, "l.cs", "/src", "1.2");
  ZeltoDebugMetadata lineFile = zelto_CreateDebugFile(lines, "l.cs", "/src", nullptr, 0);
  ZeltoValue function = Declare("lines", Ty(0), {{Ty(11), "n"}});
  ZeltoDebugFunctionBuilder builder =
      zelto_BeginDebugFunction(lines, "lines", "lines", nullptr, nullptr, -1);
  zelto_AddDebugFunctionParameter(builder, zelto_GetDebugBuiltinType(lines, 11), "n");
  ZeltoDebugMetadata subprogram = zelto_EndDebugFunction(builder, lineFile, 1);
  body = zelto_BeginFunctionBody(function, lines);
  zelto_SetCurrentDebugLocation(body, subprogram, 1);
  ZeltoValue local = zelto_CreateLocalVariable(body, Ty(11), "x", 0);
  // Null is the normal answer in this mode, so callers must not expect a record for each variable
  // they declare.
  EXPECT_EQ(zelto_CreateDebugLocalVariable(lines, local, subprogram,
                                           zelto_GetDebugBuiltinType(lines, 11), "x", lineFile, 2,
                                           kPlainLocal),
            nullptr);
  // The parameters still move to their slots; only the declarations are left out.
  zelto_MirrorParametersToStackSlot(body, subprogram, lineFile, 1);
  auto *load = llvm::dyn_cast<llvm::LoadInst>(V(zelto_LoadArgument(body, 0)));
  ASSERT_NE(load, nullptr);
  EXPECT_TRUE(llvm::findDVRDeclares(load->getPointerOperand()).empty());
  EXPECT_TRUE(llvm::findDVRDeclares(V(local)).empty());
  zelto_Return(body, nullptr);
  EndBody();
  zelto_FinalizeDebugModule(lines, 1);
  // Destroying the debug module frees the builder but not the metadata, which belongs to the IR.
  // The module can therefore still be verified afterwards.
  zelto_DestroyDebugModule(lines);
  EXPECT_MODULE_VALID(module);
}

// Uses no fixture: the context, module and body are built inside the statement of the death test,
// so they exist only in the child process that the fatal error ends.
TEST(DebugFunctionDeathTest, MirroringNeedsASubprogramAndADebugModule) {
  struct Case {
    bool withSubprogram;
    bool withDebugModule;
    const char *message;
  };
  // Each row leaves out one of the two requirements and meets the other, so the message shows
  // which check was hit. Both messages end with the function's name, f.
  const Case cases[] = {
      {false, true,
       "LLVM ERROR: zelto_MirrorParametersToStackSlot needs a function with a subprogram: f"},
      {true, false,
       "LLVM ERROR: zelto_MirrorParametersToStackSlot needs a body begun with a debug module: "
       "f"},
  };
  for (const Case &c : cases) {
    EXPECT_DEATH(
        {
          ZeltoContext context = zelto_CreateContext();
          ZeltoModule module = zelto_BeginModule(context, "m");
          ZeltoDebugModule debug = zelto_CreateDebugModule(module, 3, "a.cs", "/", "1");
          ZeltoDebugMetadata file = zelto_CreateDebugFile(debug, "a.cs", "/", nullptr, 0);
          ZeltoFunctionDeclBuilder decl =
              zelto_BeginFunction(module, zelto_GetBuiltinType(context, 0), 0, "f");
          zelto_AddFunctionParameter(decl, zelto_GetBuiltinType(context, 11), "x", false, 0, 0);
          ZeltoValue function = zelto_EndFunction(decl);
          ZeltoFunctionBodyBuilder body =
              zelto_BeginFunctionBody(function, c.withDebugModule ? debug : nullptr);
          ZeltoDebugMetadata subprogram = nullptr;
          if (c.withSubprogram) {
            // Ending the debug function only creates the subprogram. It is the location call after
            // it that attaches it to f, and this works in the second case even though the body was
            // begun without a debug module.
            ZeltoDebugFunctionBuilder builder =
                zelto_BeginDebugFunction(debug, "f", "f", nullptr, nullptr, -1);
            subprogram = zelto_EndDebugFunction(builder, file, 1);
            zelto_SetCurrentDebugLocation(body, subprogram, 1);
          }
          zelto_MirrorParametersToStackSlot(body, subprogram, file, 1);
        },
        c.message);
  }
}

} // namespace
