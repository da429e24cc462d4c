// The just-in-time engine: modules built through the interface are compiled in process and
// called; executable memory pages for the front end's own code.
#include "support/test_support.h"

#include <llvm/IR/GlobalVariable.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace zelto_test;

namespace {

// Built-in type codes of the interface.
constexpr uint32_t kVoid = 0, kInt32 = 11, kInt64 = 12, kDouble = 14, kPointer = 17;

// A JIT over a target machine made for it, with modules of the context built through the
// interface, bound and finalised.
class Jit : public ContextTest {
protected:
  void SetUp() override {
    ContextTest::SetUp();
    // The fixture's own module is not needed; the tests make theirs with NewModule.
    zelto_DestroyModule(module);
    module = nullptr;
    machine = zelto_CreateTargetMachine(/*platform=*/2, "", /*cpu=*/0, /*forJit=*/true,
                                        /*objectFormat=*/0, 0, /*optLevel=*/2, 0, 0, false);
    jit = zelto_CreateJIT(context, machine);
  }
  void TearDown() override {
    zelto_DestroyJIT(jit);
    zelto_DestroyTargetMachine(machine);
    for (ZeltoModule unregistered : unregistered_)
      zelto_DestroyModule(unregistered);
    ContextTest::TearDown();
  }

  ZeltoType Type(uint32_t code) { return zelto_GetBuiltinType(context, code); }

  ZeltoModule NewModule(const char *name) { return zelto_BeginModule(context, name); }

  // Binds and finalises the module and hands it to the engine.
  void Register(ZeltoModule m) {
    zelto_SetTargetMachineForModule(m, machine);
    zelto_FinalizeModule(m, machine);
    EXPECT_MODULE_VALID(m);
    zelto_JITRegisterModule(jit, m);
  }

  // A module the test keeps (not registered), destroyed at the end.
  ZeltoModule KeptModule(const char *name) {
    unregistered_.push_back(NewModule(name));
    return unregistered_.back();
  }

  ZeltoValue Declare(ZeltoModule m, ZeltoType returnType, const char *name,
                     std::vector<ZeltoType> parameters) {
    ZeltoFunctionDeclBuilder declaration = zelto_BeginFunction(m, returnType, 0, name);
    for (size_t i = 0; i < parameters.size(); ++i)
      zelto_AddFunctionParameter(declaration, parameters[i], ("p" + std::to_string(i)).c_str(),
                                 false, 0, 0);
    return zelto_EndFunction(declaration);
  }

  // int32 name(int32 a, int32 b, int32 c) { return a * b + c; }
  ZeltoValue DefineMultiplyAdd(ZeltoModule m, const char *name) {
    ZeltoType i32 = Type(kInt32);
    ZeltoValue function = Declare(m, i32, name, {i32, i32, i32});
    ZeltoFunctionBodyBuilder body = zelto_BeginFunctionBody(function, nullptr);
    ZeltoValue product =
        zelto_Mul(body, zelto_LoadArgument(body, 0), zelto_LoadArgument(body, 1), false);
    zelto_Return(body, zelto_Add(body, product, zelto_LoadArgument(body, 2), false));
    zelto_EndFunctionBody(body);
    return function;
  }

  // int32 name() { return callee() + addend; }
  ZeltoValue DefineCallPlus(ZeltoModule m, const char *name, ZeltoValue callee,
                            int64_t addend) {
    ZeltoType i32 = Type(kInt32);
    ZeltoValue function = Declare(m, i32, name, {});
    ZeltoFunctionBodyBuilder body = zelto_BeginFunctionBody(function, nullptr);
    ZeltoValue result = zelto_EndCall(body, zelto_BeginCall(body, callee, 0));
    zelto_Return(body, zelto_Add(body, result, zelto_ConstantInt(i32, addend), false));
    zelto_EndFunctionBody(body);
    return function;
  }

  // int32 name() { return value; }, with the given linkage code.
  ZeltoValue DefineConstant(ZeltoModule m, const char *name, int64_t value, int linkage) {
    ZeltoType i32 = Type(kInt32);
    ZeltoValue function = Declare(m, i32, name, {});
    zelto_SetFunctionLinkage(function, linkage);
    ZeltoFunctionBodyBuilder body = zelto_BeginFunctionBody(function, nullptr);
    zelto_Return(body, zelto_ConstantInt(i32, value));
    zelto_EndFunctionBody(body);
    return function;
  }

  template <typename Signature>
  Signature *Compile(ZeltoModule m, const char *name, ZeltoJitLogCallback log = nullptr) {
    return reinterpret_cast<Signature *>(
        static_cast<uintptr_t>(zelto_JITCompileFunction(jit, m, name, log)));
  }

  ZeltoTargetMachine machine = nullptr;
  ZeltoJit jit = nullptr;

private:
  std::vector<ZeltoModule> unregistered_;
};

using JitDeathTest = Jit;

std::vector<std::string> LoggedLines;
void CollectLine(const char *text) { LoggedLines.emplace_back(text); }

double HostLog(double x) { return std::log(x) + 1000.0; }

} // namespace

TEST_F(Jit, CompilesAndRunsAFunction) {
  ZeltoModule m = NewModule("arithmetic");
  DefineMultiplyAdd(m, "multiply_add");
  Register(m);
  auto *multiplyAdd = Compile<int32_t(int32_t, int32_t, int32_t)>(m, "multiply_add");
  ASSERT_NE(multiplyAdd, nullptr);
  EXPECT_EQ(multiplyAdd(6, 7, 8), 50);
  EXPECT_EQ(multiplyAdd(-3, 5, 1), -14);
  // The same function again gives the same code; an unknown name gives 0.
  EXPECT_EQ(Compile<int32_t(int32_t, int32_t, int32_t)>(m, "multiply_add"), multiplyAdd);
  EXPECT_EQ(zelto_JITCompileFunction(jit, m, "no_such_function", nullptr), 0u);
}

// memcpy and __bzero reach the engine's own table of C library routines by name.
TEST_F(Jit, MemcpyAndBzeroNeedNoDefinitions) {
  ZeltoModule m = NewModule("memory");
  ZeltoType ptr = Type(kPointer), i64 = Type(kInt64), voidType = Type(kVoid);
  ZeltoValue memcpyFunction = Declare(m, ptr, "memcpy", {ptr, ptr, i64});
  ZeltoValue bzeroFunction = Declare(m, voidType, "__bzero", {ptr, i64});
  // void copy_then_clear(ptr destination, ptr source, i64 size):
  //   memcpy(destination, source, size); __bzero(destination + size, size);
  ZeltoValue function = Declare(m, voidType, "copy_then_clear", {ptr, ptr, i64});
  ZeltoFunctionBodyBuilder body = zelto_BeginFunctionBody(function, nullptr);
  ZeltoValue destination = zelto_LoadArgument(body, 0), source = zelto_LoadArgument(body, 1),
             size = zelto_LoadArgument(body, 2);
  ZeltoCallBuilder copy = zelto_BeginCall(body, memcpyFunction, 0);
  for (ZeltoValue argument : {destination, source, size})
    zelto_AddCallArgument(body, copy, argument);
  zelto_EndCall(body, copy);
  ZeltoValue tail = zelto_GetElementAddress(body, Type(5), destination, &size, 1);
  ZeltoCallBuilder clear = zelto_BeginCall(body, bzeroFunction, 0);
  zelto_AddCallArgument(body, clear, tail);
  zelto_AddCallArgument(body, clear, size);
  zelto_EndCall(body, clear);
  zelto_Return(body, nullptr);
  zelto_EndFunctionBody(body);
  Register(m);

  auto *copyThenClear = Compile<void(char *, const char *, int64_t)>(m, "copy_then_clear");
  ASSERT_NE(copyThenClear, nullptr);
  char buffer[9] = "xxxxxxxx";
  copyThenClear(buffer, "abcd", 4);
  EXPECT_EQ(std::memcmp(buffer, "abcd\0\0\0\0", 8), 0);
}

// Generated code calls a host function through the global "log_Ptr" that the registration
// fills in; an unknown name changes nothing.
TEST_F(Jit, RegisteredExternalFunctionIsCalledThroughItsPointerGlobal) {
  ZeltoModule m = NewModule("host_calls");
  ZeltoType ptr = Type(kPointer), f64 = Type(kDouble);
  ZeltoValue slot = zelto_CreateGlobalVariable(m, ptr, "log_Ptr", false, zelto_ConstantZero(ptr),
                                               false, 0);
  ZeltoValue function = Declare(m, f64, "call_log", {f64});
  ZeltoFunctionBodyBuilder body = zelto_BeginFunctionBody(function, nullptr);
  ZeltoValue callee = zelto_Load(body, ptr, slot, 0, false, false, false, false);
  ZeltoCallBuilder call =
      zelto_BeginIndirectCall(body, callee, zelto_NewFunctionType(f64, &f64, 1), 0);
  zelto_AddCallArgument(body, call, zelto_LoadArgument(body, 0));
  zelto_Return(body, zelto_EndCall(body, call));
  zelto_EndFunctionBody(body);
  Register(m);

  zelto_JITRegisterExternalFunction(jit, nullptr, "no_such_host_function",
                                    reinterpret_cast<void *>(&HostLog));
  zelto_JITRegisterExternalFunction(jit, m, "log", reinterpret_cast<void *>(&HostLog));
  auto *callLog = Compile<double(double)>(m, "call_log");
  ASSERT_NE(callLog, nullptr);
  EXPECT_DOUBLE_EQ(callLog(1.0), 1000.0);
  EXPECT_DOUBLE_EQ(callLog(std::exp(2.0)), 1002.0);
}

// Two modules with the same link-once ODR function both register and run.
TEST_F(Jit, LinkOnceOdrFunctionsOfTwoModulesDoNotClash) {
  ZeltoModule first = NewModule("first"), second = NewModule("second");
  ZeltoValue firstHelper = DefineConstant(first, "helper", 1, /*link-once ODR*/ 5);
  ZeltoValue secondHelper = DefineConstant(second, "helper", 1, 5);
  DefineCallPlus(first, "first_user", firstHelper, 10);
  DefineCallPlus(second, "second_user", secondHelper, 20);
  ASSERT_TRUE(F(firstHelper)->hasLinkOnceODRLinkage());
  Register(first);
  Register(second);
  EXPECT_TRUE(F(firstHelper)->hasInternalLinkage());
  EXPECT_TRUE(F(secondHelper)->hasInternalLinkage());

  auto *firstUser = Compile<int32_t()>(first, "first_user");
  auto *secondUser = Compile<int32_t()>(second, "second_user");
  ASSERT_NE(firstUser, nullptr);
  ASSERT_NE(secondUser, nullptr);
  EXPECT_EQ(firstUser(), 11);
  EXPECT_EQ(secondUser(), 21);
}

// With a log callback: one header line per function the engine loaded, the one asked for
// marked "(main)", and one line per instruction. The list keeps earlier modules' functions.
TEST_F(Jit, CodeListingHasHeadersAndInstructions) {
  ZeltoModule first = NewModule("first");
  DefineMultiplyAdd(first, "multiply_add");
  DefineConstant(first, "forty_two", 42, 1);
  Register(first);
  LoggedLines.clear();
  auto *multiplyAdd = Compile<int32_t(int32_t, int32_t, int32_t)>(first, "multiply_add",
                                                                   CollectLine);
  ASSERT_NE(multiplyAdd, nullptr);
  EXPECT_EQ(multiplyAdd(2, 3, 4), 10);

  auto indexOf = [](const std::string &line) {
    for (size_t i = 0; i < LoggedLines.size(); ++i)
      if (LoggedLines[i] == line)
        return static_cast<int>(i);
    return -1;
  };
  int mainHeader = indexOf("function multiply_add: (main)\n");
  int otherHeader = indexOf("function forty_two:\n");
  ASSERT_GE(mainHeader, 0);
  ASSERT_GE(otherHeader, 0);
  // The instructions of multiply_add: a multiplication and a return, each a line of its own.
  int end = otherHeader > mainHeader ? otherHeader : static_cast<int>(LoggedLines.size());
  bool multiplies = false, returns = false;
  for (int i = mainHeader + 1; i < end; ++i) {
    const std::string &line = LoggedLines[i];
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    EXPECT_NE(line.rfind("function ", 0), 0u) << line;
    multiplies |= line.find("imul") != std::string::npos;
    returns |= line.find("ret") != std::string::npos;
  }
  EXPECT_GT(end - mainHeader, 2);
  EXPECT_TRUE(multiplies);
  EXPECT_TRUE(returns);

  ZeltoModule second = NewModule("second");
  DefineConstant(second, "seven", 7, 1);
  Register(second);
  LoggedLines.clear();
  auto *seven = Compile<int32_t()>(second, "seven", CollectLine);
  ASSERT_NE(seven, nullptr);
  EXPECT_EQ(seven(), 7);
  EXPECT_GE(indexOf("function multiply_add:\n"), 0);
  EXPECT_GE(indexOf("function forty_two:\n"), 0);
  EXPECT_GE(indexOf("function seven: (main)\n"), 0);
}

TEST_F(JitDeathTest, UnboundModuleIsFatal) {
  ZeltoModule m = KeptModule("unbound");
  DefineConstant(m, "answer", 42, 1);
  EXPECT_DEATH(zelto_JITRegisterModule(jit, m),
               "LLVM ERROR: The specified module must be attached to a TargetMachine via "
               "zelto_SetTargetMachineForModule");
}

TEST_F(JitDeathTest, UnresolvedExternalFunctionIsFatal) {
  ZeltoModule m = NewModule("unresolved");
  ZeltoValue missing = Declare(m, Type(kInt32), "zelto_test_function_nobody_defines", {});
  DefineCallPlus(m, "calls_missing", missing, 1);
  Register(m);
  EXPECT_DEATH(zelto_JITCompileFunction(jit, m, "calls_missing", nullptr),
               "LLVM ERROR: Attempt to call to an unresolved external function: "
               "zelto_test_function_nobody_defines");
}

namespace {
// The permissions column of /proc/self/maps for the mapping that starts at address, or
// empty when nothing is mapped there.
std::string MappingPermissions(const void *address) {
  std::ifstream maps("/proc/self/maps");
  const auto start = reinterpret_cast<uintptr_t>(address);
  std::string line;
  while (std::getline(maps, line)) {
    uintptr_t low = std::stoull(line.substr(0, line.find('-')), nullptr, 16);
    uintptr_t high = std::stoull(line.substr(line.find('-') + 1), nullptr, 16);
    if (start >= low && start < high)
      return line.substr(line.find(' ') + 1, 3);
  }
  return "";
}
} // namespace

TEST(ExecutableMemory, ProtectionBitsArePageAlignedAndReleased) {
  struct Case {
    uint32_t protection;
    const char *permissions;
  };
  const Case cases[] = {{1, "r--"}, {3, "rw-"}, {5, "r-x"}, {7, "rwx"}, {3 | 8, "rw-"}};
  const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  for (const Case &c : cases) {
    void *block = zelto_AllocateMemory(4096, c.protection);
    ASSERT_NE(block, nullptr) << c.protection;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % page, 0u);
    EXPECT_EQ(MappingPermissions(block), c.permissions) << c.protection;
    zelto_FreeMemory(block, 4096);
    EXPECT_NE(MappingPermissions(block), c.permissions) << c.protection;
  }
}

TEST(ExecutableMemory, WrittenCodeRuns) {
  // mov eax, 42; ret
  const uint8_t code[] = {0xB8, 0x2A, 0x00, 0x00, 0x00, 0xC3};
  void *block = zelto_AllocateMemory(4096, 7);
  ASSERT_NE(block, nullptr);
  zelto_JitWrite(block, code, sizeof(code));
  zelto_JitWrite(static_cast<uint8_t *>(block) + sizeof(code), code, 0);
  EXPECT_EQ(std::memcmp(block, code, sizeof(code)), 0);
  EXPECT_EQ(static_cast<uint8_t *>(block)[sizeof(code)], 0);
  EXPECT_EQ(reinterpret_cast<int (*)()>(block)(), 42);
  zelto_FreeMemory(block, 4096);
}
