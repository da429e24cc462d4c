// Exports with debug information, optimised at every level with the debug information
// kept: a debugger sees the source-level name, the shared library still exports the
// interface name, and each export computes what it did before the pipeline ran.
#include "api/object_files.h"
#include "support/test_support.h"

#include <llvm/Object/ObjectFile.h>

#include <dlfcn.h>

#include <cstdint>
#include <map>
#include <string>

using namespace zelto_test;

namespace {

// Type codes understood by zelto_GetBuiltinType; kI32 also serves for zelto_GetDebugBuiltinType,
// which takes the same code for the matching debug type.
constexpr uint32_t kVoid = 0, kI32 = 11, kPtr = 17;
constexpr int kExport = 0, kAttrAlwaysInline = 1;
constexpr uint32_t kDwarf = 1 | 2;
// Passed as the last argument of zelto_OptimizeModule. Either one is enough for the split into
// source and interface names that the first test checks; 0 asks for neither.
constexpr uint32_t kKeepDebugInfo = 32, kKeepLineTables = 8;
// Lies outside the levels 0 to 3, so it cannot be mistaken for a request to optimise at level 0.
constexpr int kNoPipeline = -1;

const char kRuntime[] = "int zt_runtime_marker;\n";

// export_add(a, b) = a * 3 + b, source name "add_source"; export_same(a) = a - 7, whose
// source name is its exported name; export_inline(a) = a + 100, alwaysinline, source name
// "inline_source"; export_store(p) stores 42 at p, source name "store_source".
class ModuleWithExports {
public:
  // Creates the module and looks up the types; the debug handles exist only once Build has run.
  // The class has no destructor, so whoever creates it must destroy `module` before the context,
  // as BuildAndCall does.
  explicit ModuleWithExports(ZeltoContext context) : context_(context) {
    module = zelto_BeginModule(context, "exports");
    i32_ = zelto_GetBuiltinType(context, kI32);
    ptr_ = zelto_GetBuiltinType(context, kPtr);
  }

  void Build(ZeltoTargetMachine machine) {
    zelto_SetTargetMachineForModule(module, machine);
    debug_ = zelto_CreateDebugModule(module, kDwarf, "exports.src", "/src", "tests");
    file_ = zelto_CreateDebugFile(debug_, "exports.src", "/src", nullptr, 0);
    Export("export_add", "add_source", {i32_, i32_}, i32_, [&](ZeltoFunctionBodyBuilder b) {
      ZeltoValue a = zelto_LoadArgument(b, 0);
      // The multiplication is nested inside the addition, so the result is a * 3 + b and not a *
      // (3 + b).
      return zelto_Add(b, zelto_Mul(b, a, Int(3), false), zelto_LoadArgument(b, 1), false);
    });
    Export("export_same", "export_same", {i32_}, i32_, [&](ZeltoFunctionBodyBuilder b) {
      return zelto_Sub(b, zelto_LoadArgument(b, 0), Int(7), false);
    });
    ZeltoValue inlined =
        Export("export_inline", "inline_source", {i32_}, i32_, [&](ZeltoFunctionBodyBuilder b) {
          return zelto_Add(b, zelto_LoadArgument(b, 0), Int(100), false);
        });
    // An alwaysinline function may be folded into its callers and then dropped. This export covers
    // that case: its source name must still be found as a symbol afterwards.
    zelto_SetFunctionAttribute(inlined, kAttrAlwaysInline);
    Export("export_store", "store_source", {ptr_}, zelto_GetBuiltinType(context_, kVoid),
           [&](ZeltoFunctionBodyBuilder b) {
             zelto_Store(b, zelto_LoadArgument(b, 0), Int(42), 4, false);
             // The explicit null handle makes the common code in Export emit a return without a
             // value, as a void function needs.
             return ZeltoValue(nullptr);
           });
    // The debug module is finalised once the last function is described, then destroyed, and the
    // module is ended last.
    zelto_FinalizeDebugModule(debug_, 1);
    zelto_DestroyDebugModule(debug_);
    zelto_EndModule(module);
  }

  ZeltoModule module;

private:
  ZeltoValue Int(int64_t value) { return zelto_ConstantInt(i32_, value); }
  template <typename Body>
  ZeltoValue Export(const char *name, const char *sourceName,
                    std::initializer_list<ZeltoType> params, ZeltoType result, Body body) {
    // Builds the IR declaration and its debug description side by side, adding the parameters to
    // both in one loop so that their number and order agree. The callback `body` emits the
    // instructions and returns the value to return.
    ZeltoFunctionDeclBuilder decl = zelto_BeginFunction(module, result, 0, name);
    // The subprogram carries both names: the source name for the debugger and the interface name
    // as its linkage name. For export_same the two are equal, so there is nothing to split.
    ZeltoDebugFunctionBuilder subprogram =
        zelto_BeginDebugFunction(debug_, sourceName, name, nullptr, file_, -1);
    for (ZeltoType param : params) {
      zelto_AddFunctionParameter(decl, param, "", false, 0, 0);
      zelto_AddDebugFunctionParameter(subprogram, zelto_GetDebugBuiltinType(debug_, kI32), "p");
    }
    ZeltoValue function = zelto_EndFunction(decl);
    zelto_SetFunctionLinkage(function, kExport);
    ZeltoDebugMetadata scope = zelto_EndDebugFunction(subprogram, file_, ++line_);
    ZeltoFunctionBodyBuilder builder = zelto_BeginFunctionBody(function, debug_);
    // Must come before the callback runs, so that the instructions it emits carry a location. It
    // also attaches the subprogram to the function.
    zelto_SetCurrentDebugLocation(builder, scope, ++line_);
    // The argument is evaluated first, so the callback's instructions are in place before the
    // return that ends the block.
    zelto_Return(builder, body(builder));
    zelto_EndFunctionBody(builder);
    return function;
  }

  ZeltoContext context_;
  ZeltoType i32_, ptr_;
  ZeltoDebugModule debug_ = nullptr;
  ZeltoDebugMetadata file_ = nullptr;
  int32_t line_ = 0;
};

struct Symbols {
  std::map<std::string, bool> global; // name -> global binding
};

// Lists the library's symbol table, which holds local functions as well as exported ones; looking
// names up with dlsym would miss the local ones. A file that cannot be read is reported as a
// failure and gives an empty map.
Symbols FunctionSymbols(const std::string &path) {
  Symbols symbols;
  auto binary = llvm::object::ObjectFile::createObjectFile(path);
  if (!binary) {
    ADD_FAILURE() << llvm::toString(binary.takeError());
    return symbols;
  }
  for (const llvm::object::SymbolRef &symbol : binary->getBinary()->symbols()) {
    llvm::Expected<llvm::object::SymbolRef::Type> type = symbol.getType();
    llvm::Expected<llvm::StringRef> name = symbol.getName();
    llvm::Expected<uint32_t> flags = symbol.getFlags();
    // If one of the three lookups fails the symbol is skipped. The errors of all three are
    // consumed, including successful ones, because LLVM treats an unexamined error as a
    // programming mistake.
    if (!type || !name || !flags) {
      llvm::consumeError(type.takeError());
      llvm::consumeError(name.takeError());
      llvm::consumeError(flags.takeError());
      continue;
    }
    if (*type == llvm::object::SymbolRef::ST_Function)
      symbols.global[name->str()] = *flags & llvm::object::BasicSymbolRef::SF_Global;
  }
  return symbols;
}

struct Results {
  int32_t add, same, inlined, stored;
};

// Builds, optimises (unless level is kNoPipeline), links and calls the exports.
Results BuildAndCall(int level, uint32_t debugInfoFlags, Symbols *symbols) {
  ZeltoContext context = zelto_CreateContext();
  // The target machine needs a real level, so kNoPipeline (-1) becomes 0 here. Skipping the
  // pipeline itself is decided separately below.
  ZeltoTargetMachine machine = zelto_CreateTargetMachine(
      /*platform=*/2, "", /*cpu=*/4, false, 0, 0, level < 0 ? 0 : level, 0, 0, false);
  ModuleWithExports exports(context);
  exports.Build(machine);
  zelto_FinalizeModule(exports.module, machine);
  if (level != kNoPipeline)
    zelto_OptimizeModule(exports.module, machine, nullptr, nullptr, static_cast<uint32_t>(level),
                         false, debugInfoFlags);
  EXPECT_MODULE_VALID(exports.module);

  // Starts at zero, so when the library or a symbol is missing the caller sees values that differ
  // from the expected ones.
  Results run{};
  ScratchDirectory dir;
  const std::string library = dir.file("libexports.so");
  // Linking needs both the module and the machine, so they are destroyed only afterwards. From
  // here on the test works with the library file alone, which lies in `dir` and must stay there
  // until it is loaded.
  EXPECT_TRUE(LinkWithRuntime(dir, machine, exports.module, kRuntime, library));
  zelto_DestroyModule(exports.module);
  zelto_DestroyTargetMachine(machine);
  zelto_DestroyContext(context);
  *symbols = FunctionSymbols(library);

  // RTLD_NOW makes an unresolved symbol fail here and not at the first call. RTLD_LOCAL keeps the
  // exports out of the global scope, since the test loads several libraries with the same names
  // one after another.
  void *handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(handle, nullptr) << dlerror();
  if (!handle)
    return run;
  auto add = reinterpret_cast<int32_t (*)(int32_t, int32_t)>(dlsym(handle, "export_add"));
  auto same = reinterpret_cast<int32_t (*)(int32_t)>(dlsym(handle, "export_same"));
  auto inlined = reinterpret_cast<int32_t (*)(int32_t)>(dlsym(handle, "export_inline"));
  auto store = reinterpret_cast<void (*)(int32_t *)>(dlsym(handle, "export_store"));
  EXPECT_TRUE(add && same && inlined && store);
  if (add && same && inlined && store) {
    // The store export returns nothing, so its field begins as 0 and is filled by passing its
    // address. A result of 42 therefore proves that the store happened.
    run = {add(5, -2), same(10), inlined(1), 0};
    store(&run.stored);
  }
  // The function pointers become invalid here; the results have already been copied into `run`.
  dlclose(handle);
  return run;
}

TEST(DebugFriendlyExports, ExportsKeepTheirNamesAndResultsAtEveryLevel) {
  Symbols symbols;
  // The unoptimised run supplies the reference: 5 * 3 - 2 = 13, 10 - 7 = 3, 1 + 100 = 101 and the
  // stored 42. No add_source symbol may exist yet, which shows that the split comes from the
  // pipeline.
  const Results before = BuildAndCall(kNoPipeline, kKeepDebugInfo, &symbols);
  EXPECT_EQ(before.add, 13);
  EXPECT_EQ(before.same, 3);
  EXPECT_EQ(before.inlined, 101);
  EXPECT_EQ(before.stored, 42);
  EXPECT_FALSE(symbols.global.count("add_source"));

  for (int level = 0; level <= 3; ++level) {
    for (uint32_t flags : {kKeepDebugInfo, kKeepLineTables}) {
      SCOPED_TRACE("level " + std::to_string(level) + ", flags " + std::to_string(flags));
      const Results after = BuildAndCall(level, flags, &symbols);
      EXPECT_EQ(after.add, before.add);
      EXPECT_EQ(after.same, before.same);
      EXPECT_EQ(after.inlined, before.inlined);
      EXPECT_EQ(after.stored, before.stored);
      // The code under its source names, local to the library; the interface names exported.
      for (const char *source : {"add_source", "inline_source", "store_source"}) {
        // Presence must be asserted before the binding is read: indexing the map with a missing
        // name inserts false, and the symbol would look local. export_same is left out here
        // because its single name has to stay global.
        ASSERT_TRUE(symbols.global.count(source)) << source;
        EXPECT_FALSE(symbols.global[source]) << source;
      }
      // In this direction the lookup needs no check first, since a missing name reads as false and
      // fails the expectation.
      for (const char *exported : {"export_add", "export_same", "export_inline", "export_store"})
        EXPECT_TRUE(symbols.global[exported]) << exported;
    }
  }
}

// With no flag to keep debug information the pipeline has no source name to preserve. The function
// stays under its interface name alone and still computes 13.
TEST(DebugFriendlyExports, StrippedDebugInformationLeavesExportsAsTheyAre) {
  Symbols symbols;
  const Results after = BuildAndCall(2, 0, &symbols);
  EXPECT_EQ(after.add, 13);
  EXPECT_FALSE(symbols.global.count("add_source"));
  EXPECT_TRUE(symbols.global["export_add"]);
}

} // namespace
