// Debug information built through the interface reaches object files: DWARF objects for
// Linux pass llvm-dwarfdump's verifier, CodeView objects for Windows carry their records.
#include "api/object_files.h"
#include "support/test_support.h"

#include <llvm/Support/FileSystem.h>

#include <string>

using namespace zelto_test;

namespace {

// Both dumps are searched for this text. Its last part repeats the "1.2" that BuildModule passes
// to zelto_CreateDebugModule, so the two have to change together.
constexpr const char kProducer[] = "Zelto 0.0.108.0 (Frontend Version : 1.2)";

// Tries the fixed install directory first and then asks FindTool for the suffixed name:
// "llvm-readobj" is looked for as /usr/lib/llvm-22/bin/llvm-readobj and after that as
// llvm-readobj-22. The tests take an empty result to mean that the tool is missing and stop there.
std::string LlvmTool(const std::string &name) {
  const std::string installed = "/usr/lib/llvm-22/bin/" + name;
  if (llvm::sys::fs::can_execute(installed))
    return installed;
  return FindTool(name + "-22");
}

// A module with a struct, a method that mirrors its parameters and a plain function with a
// lexical block and locals of derived types, all described to the debugger.
class DebugObjectTest : public ContextTest {
protected:
  // Ty and DTy take the same type codes, so an IR type and its debug description can be written
  // side by side. DTy reads debug, which is null until BuildModule has created the debug module.
  ZeltoType Ty(uint32_t code) { return zelto_GetBuiltinType(context, code); }
  ZeltoDebugMetadata DTy(uint32_t code) { return zelto_GetDebugBuiltinType(debug, code); }

  // A parameter's position in the list is the index that zelto_LoadArgument takes later: for
  // Scale, 0 is "this" and 1 is "factor".
  ZeltoValue Declare(const char *name, ZeltoType result,
                     std::initializer_list<std::pair<ZeltoType, const char *>> parameters) {
    ZeltoFunctionDeclBuilder decl = zelto_BeginFunction(module, result, 0, name);
    for (const auto &[type, parameterName] : parameters)
      zelto_AddFunctionParameter(decl, type, parameterName, false, 0, 0);
    return zelto_EndFunction(decl);
  }

  // Runs the same building steps whatever the flags are, so differences between the dumps for one
  // target come from the flags alone. It has to run before WriteObject.
  void BuildModule(uint32_t flags) {
    debug = zelto_CreateDebugModule(module, flags, "sample.cs", "/src", "1.2");
    ZeltoDebugMetadata file = zelto_CreateDebugFile(
        debug, "sample.cs", "/src", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
        2);

    // struct Demo.Point { int x; double y; }
    ZeltoType point = zelto_CreateStruct(module, "Demo.Point", 0);
    // The IR body is finished before the debug body starts, because the debug struct takes its
    // offsets and size from the IR layout: x at byte 0 and y at byte 8, after four bytes of
    // padding.
    ZeltoStructBodyBuilder irBody = zelto_BeginStructBody(module, point, 0);
    zelto_AddStructMember(irBody, Ty(11), "x", 0);
    zelto_AddStructMember(irBody, Ty(14), "y", 0);
    zelto_EndStructBody(irBody, 0);
    ZeltoDebugMetadata debugPoint = zelto_CreateDebugStruct(debug, "Demo.Point");
    ZeltoDebugMetadata pointPointer = zelto_NewDebugPointerType(debug, debugPoint);
    ZeltoDebugStructBodyBuilder body = zelto_BeginDebugStructBody(debug, point, debugPoint, 0);
    zelto_AddDebugStructMember(body, DTy(11), "x");
    zelto_AddDebugStructMember(body, DTy(14), "y");
    // The finished node replaces the forward declaration, so the variable is overwritten here, and
    // the binding and the method below use the new node.
    debugPoint = zelto_EndDebugStructBody(body);
    zelto_BindTypeAndDebugType(module, point, debugPoint);
    zelto_BindTypeAndDebugType(module, Ty(11), DTy(11));

    // double Demo.Point.Scale(Point* this, int factor) { double result = this->y * factor; }
    ZeltoValue scale = Declare("Demo_Point_Scale", Ty(14), {{Ty(17), "this"}, {Ty(11), "factor"}});
    // Passing debugPoint as the owner makes Scale a method, which the tests look for as
    // Demo::Point::Scale, LF_MFUNCTION and DW_AT_object_pointer. Add passes nullptr and -1 in the
    // same places and stays a plain function.
    ZeltoDebugFunctionBuilder method =
        zelto_BeginDebugFunction(debug, "Scale", "Demo_Point_Scale", DTy(14), debugPoint, 0);
    zelto_AddDebugFunctionParameter(method, pointPointer, "this");
    zelto_AddDebugFunctionParameter(method, DTy(11), "factor");
    ZeltoDebugMetadata scaleProgram = zelto_EndDebugFunction(method, file, 10);
    ZeltoFunctionBodyBuilder code = zelto_BeginFunctionBody(scale, debug);
    zelto_SetCurrentDebugLocation(code, scaleProgram, 10);
    zelto_MirrorParametersToStackSlot(code, scaleProgram, file, 10);
    // A local takes two calls: this one makes the stack slot, and the next describes that slot to
    // the debugger. Ty(14) here and DTy(14) there have to name the same type.
    ZeltoValue result = zelto_CreateLocalVariable(code, Ty(14), "result", 0);
    zelto_CreateDebugLocalVariable(debug, result, scaleProgram, DTy(14), "result", file, 11,
                                   0xFFFFFFFFu);
    zelto_SetCurrentDebugLocation(code, scaleProgram, 11);
    ZeltoValue one = zelto_ConstantInt(Ty(11), 1);
    // The first index steps over the pointer itself and the second picks the member, so {0, 1}
    // addresses y.
    ZeltoValue indices[] = {zelto_ConstantInt(Ty(11), 0), one};
    ZeltoValue field =
        zelto_GetElementAddress(code, point, zelto_LoadArgument(code, 0), indices, 2);
    ZeltoValue y = zelto_Load(code, Ty(14), field, 0, false, false, false, false);
    // The int argument becomes a double first, since an LLVM multiplication needs both operands to
    // have one type.
    ZeltoValue factor = zelto_ConvertTo(code, zelto_LoadArgument(code, 1), 1, Ty(14), 1);
    zelto_StoreLocal(code, result, zelto_Mul(code, y, factor, false));
    zelto_SetCurrentDebugLocation(code, scaleProgram, 12);
    zelto_Return(code, zelto_LoadLocal(code, result));
    zelto_EndFunctionBody(code);

    // int Demo.Add(int a, int b) { { float[4] lanes; (int, float) pair; } return a + b; }
    ZeltoValue add = Declare("Demo_Add", Ty(11), {{Ty(11), "a"}, {Ty(11), "b"}});
    ZeltoDebugFunctionBuilder plain =
        zelto_BeginDebugFunction(debug, "Add", "Demo_Add", DTy(11), nullptr, -1);
    zelto_AddDebugFunctionParameter(plain, DTy(11), "a");
    zelto_AddDebugFunctionParameter(plain, DTy(11), "b");
    ZeltoDebugMetadata addProgram = zelto_EndDebugFunction(plain, file, 20);
    code = zelto_BeginFunctionBody(add, debug);
    zelto_SetCurrentDebugLocation(code, addProgram, 20);
    zelto_MirrorParametersToStackSlot(code, addProgram, file, 20);
    // Scope for the three locals below, while the parameters stay in the scope of addProgram. The
    // current location moves into the block for the store to "v" and back to addProgram for the
    // return.
    ZeltoDebugMetadata block = zelto_CreateDebugLexicalBlock(debug, addProgram, file);
    ZeltoValue lanes = zelto_CreateLocalVariable(code, zelto_NewArrayType(Ty(13), 4), "lanes", 0);
    zelto_CreateDebugLocalVariable(debug, lanes, block, zelto_NewDebugArrayType(debug, DTy(13), 4),
                                   "lanes", file, 21, 0xFFFFFFFFu);
    ZeltoValue pair = zelto_CreateLocalVariable(code, zelto_CreatePairType(Ty(11), Ty(13)), "pair", 0);
    zelto_CreateDebugLocalVariable(debug, pair, block,
                                   zelto_CreateDebugPairType(debug, DTy(11), DTy(13)), "pair",
                                   file, 22, 0xFFFFFFFFu);
    ZeltoValue vector = zelto_CreateLocalVariable(code, zelto_NewVectorType(Ty(13), 4), "v", 0);
    zelto_CreateDebugLocalVariable(debug, vector, block,
                                   zelto_NewDebugVectorType(debug, DTy(13), 4), "v", file, 23,
                                   0xFFFFFFFFu);
    zelto_SetCurrentDebugLocation(code, block, 23);
    zelto_StoreLocal(code, vector, zelto_ConstantZero(zelto_NewVectorType(Ty(13), 4)));
    zelto_SetCurrentDebugLocation(code, addProgram, 24);
    zelto_Return(code, zelto_Add(code, zelto_LoadArgument(code, 0), zelto_LoadArgument(code, 1),
                                 false));
    zelto_EndFunctionBody(code);

    // Comes after both bodies, when the debug nodes they need exist, and before the module is
    // verified or written, because LLVM expects no temporary debug nodes to be left by then.
    zelto_FinalizeDebugModule(debug, 1);
  }

  void TearDown() override {
    // debug is still null when a test stopped at its tool check, before BuildModule ran.
    if (debug)
      zelto_DestroyDebugModule(debug);
    ContextTest::TearDown();
  }

  // Binds the module to the target and writes its object into the scratch directory.
  std::string WriteObject(const ObjectTarget &target, const std::string &name) {
    ZeltoTargetMachine machine = zelto_CreateTargetMachine(
        target.platform, "", target.cpu, /*forJit=*/false, target.objectFormat,
        /*floatPrecision=*/0, /*optLevel=*/0, /*floatMode=*/0, /*branchProtection=*/0,
        /*wasmThreads=*/false);
    // The machine is bound before the object is written and destroyed only once the bytes are in
    // the string.
    zelto_SetTargetMachineForModule(module, machine);
    std::string object;
    zelto_WriteModuleObjectToMemory(machine, module, &object, detail::AppendBytes,
                                    detail::OverwriteBytes);
    zelto_DestroyTargetMachine(machine);
    // A failed expectation does not stop the function, so even an empty object is written to the
    // path and handed to the tool.
    EXPECT_FALSE(object.empty());
    const std::string path = scratch.file(name);
    WriteFile(path, object);
    return path;
  }

  ZeltoDebugModule debug = nullptr;
  ScratchDirectory scratch;
};

class DwarfObjectTest : public DebugObjectTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(DwarfObjectTest, LinuxObjectPassesTheDwarfVerifier) {
  const std::string dwarfdump = LlvmTool("llvm-dwarfdump");
  ASSERT_FALSE(dwarfdump.empty()) << "llvm-dwarfdump is not installed";
  BuildModule(GetParam());
  EXPECT_MODULE_VALID(module);
  const std::string path = WriteObject(kLinuxX64, "sample.o");

  ToolRun verify = RunTool(dwarfdump, {"--verify", path});
  EXPECT_EQ(verify.status, 0) << verify.output;
  EXPECT_NE(verify.output.find("No errors."), std::string::npos) << verify.output;

  ToolRun info = RunTool(dwarfdump, {"--debug-info", path});
  ASSERT_EQ(info.status, 0) << info.output;
  EXPECT_NE(info.output.find(kProducer), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("DW_LANG_C"), std::string::npos);
  // One loop checks both presence and absence. For 3, 2 and 7 the value 8 is not set and the names
  // must appear; 11 is 8 + 2 + 1, so line tables are all that remains and the names must be gone.
  // The quotes in the patterns keep "Add" from matching inside Demo_Add.
  const bool full = (GetParam() & 8) == 0;
  for (const char *name : {"\"Scale\"", "\"Add\"", "\"Demo::Point\"", "\"factor\"", "\"result\"",
                           "\"lanes\"", "\"zelto::pair_int_float\"", "DW_AT_object_pointer"})
    EXPECT_EQ(info.output.find(name) != std::string::npos, full) << name;

  // Checked for all four parameters, because line tables survive even when the other debug
  // information is left out.
  ToolRun lines = RunTool(dwarfdump, {"--debug-line", path});
  ASSERT_EQ(lines.status, 0) << lines.output;
  EXPECT_NE(lines.output.find("sample.cs"), std::string::npos) << lines.output;
}

// DWARF (bit 1) with debug information on, optimised (bit 2) and line tables only (bit 3).
INSTANTIATE_TEST_SUITE_P(Flags, DwarfObjectTest, ::testing::Values(3u, 2u, 7u, 11u),
                         [](const ::testing::TestParamInfo<uint32_t> &info) {
                           return "Flags" + std::to_string(info.param);
                         });

TEST_F(DebugObjectTest, WindowsObjectCarriesCodeViewRecords) {
  const std::string readobj = LlvmTool("llvm-readobj");
  ASSERT_FALSE(readobj.empty()) << "llvm-readobj is not installed";
  // 1 without 2 selects CodeView with full debug information.
  BuildModule(1);
  EXPECT_MODULE_VALID(module);
  const std::string path = WriteObject(kWindowsX64, "sample.obj");

  ToolRun dump = RunTool(readobj, {"--codeview", path});
  ASSERT_EQ(dump.status, 0) << dump.output;
  // The dotted "Demo.Point" is expected as Demo::Point, while the linkage names must come out just
  // as they were passed in.
  const std::string expected[] = {
      std::string("VersionName: ") + kProducer,
      "Language: C (0x0)",
      "DisplayName: Demo::Point::Scale",
      "LinkageName: Demo_Point_Scale",
      "DisplayName: Add",
      "LinkageName: Demo_Add",
      "TypeLeafKind: LF_MFUNCTION",
      "Name: Demo::Point",
      "Name: zelto::pair_int_float",
      "VarName: this",
      "VarName: factor",
      "VarName: result",
      "VarName: lanes",
      "sample.cs",
  };
  for (const std::string &text : expected)
    EXPECT_NE(dump.output.find(text), std::string::npos) << text << "\n" << dump.output;
}

TEST_F(DebugObjectTest, DebugInformationOffWritesNoDebugSections) {
  const std::string readobj = LlvmTool("llvm-readobj");
  ASSERT_FALSE(readobj.empty());
  // With 0 the builder calls still run in full; only the object must end up without the section.
  BuildModule(0);
  EXPECT_MODULE_VALID(module);
  const std::string path = WriteObject(kLinuxX64, "plain.o");
  ToolRun sections = RunTool(readobj, {"--sections", path});
  ASSERT_EQ(sections.status, 0) << sections.output;
  EXPECT_EQ(sections.output.find(".debug_info"), std::string::npos) << sections.output;
}

} // namespace
