// Builds the module of the Arm Neon wrapper test through the library's C interface, for one
// platform and CPU code, and writes its object file.
//
//   zelto_make_neon_object --platform P --cpu C --opt L --prefix NAME --output FILE
//                          [--without-features F,G...] [--declare]
//                          [--constant-inputs FILE | --expect-null] TABLE...
//
// For every wrapper of the signature tables (made by bitcode/neon/gen_wrappers.py) whose
// features avoid the listed ones, the module exports NAME_<wrapper>(const void *in, void
// *out): it reads each argument from in + 16 * index (a pointer argument of a load points
// there, one of a store points at out), calls the wrapper and stores its result at out. The
// wrapper is called by name (zelto_Intrinsic_byname*), which copies its declaration into the
// module, or with --declare declared by the front end as an external function and called;
// either way finalisation gives the declaration its body from the Neon modules.
//
// A table row with three more fields, an emulated operation's name, an immediate and what
// the front end does with the result, is called as that operation with that immediate
// instead (the emulated Neon operations test); "sshr N" shifts the result right
// arithmetically by N before it is stored, for the optimiser to use what the operation
// claims of its result.
// --constant-inputs FILE (lines of name, block number and the hexadecimal bytes of the four
// argument slots) builds NAME_<wrapper>_<block>(in, out) instead, whose arguments are those
// bytes as constants; after optimisation the value it stores must not contain undef or
// poison. --expect-null calls every row in a function of the module and fails unless each
// call gives null and leaves the function as it was; no object is written.
#include "zelto.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/raw_ostream.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Built-in type codes of zelto_GetBuiltinType.
enum : uint32_t {
  kVoid = 0, kI8 = 9, kI16 = 10, kI32 = 11, kI64 = 12, kF32 = 13, kF64 = 14, kF16 = 16,
  kPtr = 17,
};
constexpr int kExport = 0;
constexpr uint32_t kSlotBytes = 16;

struct Options {
  int32_t platform = -1;
  int32_t cpu = -1;
  int32_t opt = 0;
  std::string prefix;
  std::string output;
  bool declare = false;
  bool expectNull = false;
  std::string constantInputs;
  std::set<std::string> withoutFeatures;
  std::vector<std::string> tables;
};

[[noreturn]] void Fail(const std::string &why) {
  std::fprintf(stderr, "zelto_make_neon_object: %s\n", why.c_str());
  std::exit(1);
}

std::vector<std::string> Split(const std::string &text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator))
    if (!part.empty())
      parts.push_back(part);
  return parts;
}

Options ParseOptions(int argc, char **argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    if (flag.rfind("--", 0) != 0) {
      options.tables.push_back(flag);
      continue;
    }
    if (flag == "--declare" || flag == "--expect-null") {
      (flag == "--declare" ? options.declare : options.expectNull) = true;
      continue;
    }
    if (i + 1 >= argc)
      Fail("missing value after " + flag);
    const char *value = argv[++i];
    if (flag == "--platform")
      options.platform = std::atoi(value);
    else if (flag == "--cpu")
      options.cpu = std::atoi(value);
    else if (flag == "--opt")
      options.opt = std::atoi(value);
    else if (flag == "--prefix")
      options.prefix = value;
    else if (flag == "--output")
      options.output = value;
    else if (flag == "--constant-inputs")
      options.constantInputs = value;
    else if (flag == "--without-features")
      for (const std::string &feature : Split(value, ','))
        options.withoutFeatures.insert(feature);
    else
      Fail("unknown option " + flag);
  }
  if (options.platform < 0 || options.cpu < 0 || options.prefix.empty() ||
      (options.output.empty() && !options.expectNull) || options.tables.empty())
    Fail("--platform, --cpu, --prefix, --output and a table are required");
  return options;
}

struct Parameter {
  std::string cType;
  std::string llvmType; // without the extension attribute
  int extension = 0;    // 1 signext, 2 zeroext
};

struct Wrapper {
  std::string name;
  std::vector<std::string> features;
  Parameter result;
  std::vector<Parameter> parameters;
  // An emulated operation called in the wrapper's place, with its immediate, and the
  // arithmetic shift right of the result that follows it (0: none).
  std::string operation;
  int32_t immediate = -1;
  int32_t thenShiftRight = 0;
};

Parameter ReadParameter(const std::string &cType, const std::string &llvmType) {
  Parameter parameter{cType, llvmType, 0};
  for (auto [prefix, code] : {std::pair<const char *, int>{"signext ", 1}, {"zeroext ", 2}}) {
    if (llvmType.rfind(prefix, 0) == 0) {
      parameter.extension = code;
      parameter.llvmType = llvmType.substr(std::strlen(prefix));
    }
  }
  return parameter;
}

std::vector<Wrapper> ReadTable(const std::string &path) {
  std::ifstream in(path);
  if (!in)
    Fail("cannot read " + path);
  std::vector<Wrapper> wrappers;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#')
      continue;
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
      fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    if (fields.size() != 8 && fields.size() != 11)
      Fail("a row of " + path + " has neither 8 nor 11 fields");
    Wrapper wrapper;
    wrapper.name = fields[0];
    wrapper.features = Split(fields[2], ',');
    wrapper.result = ReadParameter(fields[4], fields[6]);
    std::vector<std::string> cTypes = Split(fields[5], '|');
    std::vector<std::string> llvmTypes = Split(fields[7], '|');
    if (cTypes.size() != llvmTypes.size())
      Fail(wrapper.name + ": C and LLVM parameter lists differ in length");
    for (size_t i = 0; i < cTypes.size(); ++i)
      wrapper.parameters.push_back(ReadParameter(cTypes[i], llvmTypes[i]));
    if (fields.size() == 11) {
      wrapper.operation = fields[8];
      wrapper.immediate = std::atoi(fields[9].c_str());
      if (fields[10].rfind("sshr ", 0) == 0)
        wrapper.thenShiftRight = std::atoi(fields[10].c_str() + 5);
      else if (!fields[10].empty())
        Fail(wrapper.name + ": unknown use of the result " + fields[10]);
    }
    wrappers.push_back(std::move(wrapper));
  }
  return wrappers;
}

class ModuleBuilder {
public:
  ModuleBuilder(ZeltoContext context, ZeltoModule module, std::string prefix, bool declare)
      : context_(context), module_(module), prefix_(std::move(prefix)), declare_(declare) {}

  // NAME_<wrapper>(in, out): the arguments from in, the wrapper's result to out. With
  // `constantSlots` (the bytes of the argument slots), NAME_<wrapper>_<suffix>, whose
  // arguments are constants made of those bytes.
  void BuildTest(const Wrapper &wrapper, const std::string *constantSlots = nullptr,
                 const std::string &suffix = "") {
    ZeltoFunctionBodyBuilder body = BeginTest(wrapper.name + suffix);
    ZeltoValue out = zelto_LoadArgument(body, 1);
    std::vector<ZeltoValue> arguments =
        constantSlots ? ConstantArguments(wrapper, *constantSlots) : LoadArguments(body, wrapper);
    ZeltoValue result = declare_ ? CallDeclared(body, wrapper, arguments)
                                 : CallByName(body, wrapper, arguments);
    if (!result)
      Fail(wrapper.name + ": the by-name call gave null");
    if (wrapper.thenShiftRight)
      result = zelto_ShiftRight(
          body, result,
          zelto_ConstantInt(reinterpret_cast<ZeltoType>(
                                reinterpret_cast<llvm::Value *>(result)->getType()),
                            wrapper.thenShiftRight),
          true);
    if (wrapper.result.llvmType != "void")
      zelto_Store(body, out, result, 1, false);
    zelto_Return(body, nullptr);
    zelto_EndFunctionBody(body);
  }

  // The by-name call must give null and emit nothing.
  void ExpectNull(const Wrapper &wrapper) {
    ZeltoFunctionBodyBuilder body = BeginTest(wrapper.name);
    std::vector<ZeltoValue> arguments = LoadArguments(body, wrapper);
    llvm::Function *test = &reinterpret_cast<llvm::Module *>(module_)->getFunctionList().back();
    const size_t instructions = test->getEntryBlock().size();
    const size_t functions = reinterpret_cast<llvm::Module *>(module_)->size();
    if (ZeltoValue result = CallByName(body, wrapper, arguments)) {
      std::string text;
      llvm::raw_string_ostream(text) << *reinterpret_cast<llvm::Value *>(result);
      Fail(wrapper.name + ": the by-name call gave " + text);
    }
    if (test->getEntryBlock().size() != instructions ||
        reinterpret_cast<llvm::Module *>(module_)->size() != functions)
      Fail(wrapper.name + ": the by-name call gave null but emitted code");
    zelto_Return(body, nullptr);
    zelto_EndFunctionBody(body);
  }

private:
  ZeltoType Ty(uint32_t code) { return zelto_GetBuiltinType(context_, code); }

  // An exported NAME_<name>(in, out) with its body begun.
  ZeltoFunctionBodyBuilder BeginTest(const std::string &name) {
    ZeltoType ptr = Ty(kPtr);
    ZeltoFunctionDeclBuilder decl =
        zelto_BeginFunction(module_, Ty(kVoid), 0, (prefix_ + "_" + name).c_str());
    zelto_AddFunctionParameter(decl, ptr, "in", false, 0, 0);
    zelto_AddFunctionParameter(decl, ptr, "out", false, 0, 0);
    ZeltoValue test = zelto_EndFunction(decl);
    zelto_SetFunctionLinkage(test, kExport);
    return zelto_BeginFunctionBody(test, nullptr);
  }

  std::vector<ZeltoValue> LoadArguments(ZeltoFunctionBodyBuilder body, const Wrapper &wrapper) {
    ZeltoValue in = zelto_LoadArgument(body, 0);
    ZeltoValue out = zelto_LoadArgument(body, 1);
    std::vector<ZeltoValue> arguments;
    for (size_t i = 0; i < wrapper.parameters.size(); ++i) {
      const Parameter &parameter = wrapper.parameters[i];
      ZeltoValue offset = zelto_ConstantInt(Ty(kI64), static_cast<int64_t>(i * kSlotBytes));
      ZeltoValue slot = zelto_GetElementAddress(body, Ty(kI8), in, &offset, 1);
      if (parameter.llvmType == "ptr")
        arguments.push_back(IsConstPointer(parameter.cType) ? slot : out);
      else
        arguments.push_back(zelto_Load(body, Type(parameter.llvmType), slot, 1, false, false,
                                       false, false));
    }
    return arguments;
  }

  // Each argument the constant whose bytes (little-endian lanes) fill its slot.
  std::vector<ZeltoValue> ConstantArguments(const Wrapper &wrapper, const std::string &slots) {
    std::vector<ZeltoValue> arguments;
    for (size_t i = 0; i < wrapper.parameters.size(); ++i) {
      auto *type = reinterpret_cast<llvm::Type *>(Type(wrapper.parameters[i].llvmType));
      auto *vector = llvm::dyn_cast<llvm::FixedVectorType>(type);
      llvm::Type *element = vector ? vector->getElementType() : type;
      const unsigned lanes = vector ? vector->getNumElements() : 1;
      const size_t bytes = lanes * element->getPrimitiveSizeInBits() / 8;
      if (bytes > kSlotBytes || (i + 1) * kSlotBytes > slots.size())
        Fail(wrapper.name + ": an argument does not fit its slot");
      llvm::Constant *constant = llvm::ConstantDataVector::getRaw(
          llvm::StringRef(slots.data() + i * kSlotBytes, bytes), lanes, element);
      if (!vector)
        constant = constant->getAggregateElement(0u);
      arguments.push_back(reinterpret_cast<ZeltoValue>(constant));
    }
    return arguments;
  }

  static bool IsConstPointer(const std::string &cType) { return cType.rfind("const ", 0) == 0; }

  // The types of the tables: void, ptr, iN, half, float, double and vectors of them.
  ZeltoType Type(const std::string &text) {
    if (text.size() > 2 && text.front() == '<') {
      size_t x = text.find(" x ");
      uint32_t lanes = static_cast<uint32_t>(std::stoul(text.substr(1, x - 1)));
      return zelto_NewVectorType(Type(text.substr(x + 3, text.size() - x - 4)), lanes);
    }
    static const std::pair<const char *, uint32_t> scalars[] = {
        {"void", kVoid}, {"ptr", kPtr}, {"i8", kI8}, {"i16", kI16}, {"i32", kI32},
        {"i64", kI64}, {"half", kF16}, {"float", kF32}, {"double", kF64}};
    for (auto [name, code] : scalars)
      if (text == name)
        return Ty(code);
    Fail("unknown type " + text);
  }

  // The wrapper (or the emulated operation) by name, as a front end asks for it: the
  // dispatcher copies a wrapper's declaration.
  static ZeltoValue CallByName(ZeltoFunctionBodyBuilder body, const Wrapper &wrapper,
                               const std::vector<ZeltoValue> &a) {
    const char *name = (wrapper.operation.empty() ? wrapper.name : wrapper.operation).c_str();
    const int32_t imm = wrapper.immediate;
    switch (a.size()) {
    case 0: return zelto_Intrinsic_byname0(body, name, imm, 0, 0, nullptr);
    case 1: return zelto_Intrinsic_byname1(body, name, a[0], imm, 0, 0, nullptr);
    case 2: return zelto_Intrinsic_byname2(body, name, a[0], a[1], imm, 0, 0, nullptr);
    case 3: return zelto_Intrinsic_byname3(body, name, a[0], a[1], a[2], imm, 0, 0, nullptr);
    case 4: return zelto_Intrinsic_byname4(body, name, a[0], a[1], a[2], a[3], imm, 0, 0, nullptr);
    default: Fail(wrapper.name + ": more than four arguments");
    }
  }

  // Or declared by the front end itself, as any external function, and called directly.
  ZeltoValue CallDeclared(ZeltoFunctionBodyBuilder body, const Wrapper &wrapper,
                          const std::vector<ZeltoValue> &arguments) {
    ZeltoValue callee = zelto_FindFunctionByName(module_, wrapper.name.c_str());
    if (!callee) {
      ZeltoFunctionDeclBuilder decl =
          zelto_BeginFunction(module_, Type(wrapper.result.llvmType), 0, wrapper.name.c_str());
      for (const Parameter &parameter : wrapper.parameters)
        zelto_AddFunctionParameter(decl, Type(parameter.llvmType), "", false,
                                   parameter.extension, 0);
      callee = zelto_EndFunction(decl);
    }
    ZeltoCallBuilder call = zelto_BeginCall(body, callee, 0);
    for (ZeltoValue argument : arguments)
      zelto_AddCallArgument(body, call, argument);
    return zelto_EndCall(body, call);
  }

  ZeltoContext context_;
  ZeltoModule module_;
  std::string prefix_;
  bool declare_;
};

bool Selected(const Wrapper &wrapper, const Options &options) {
  for (const std::string &feature : wrapper.features)
    if (options.withoutFeatures.count(feature.substr(1)))
      return false;
  return true;
}

void AppendBytes(void *user, const char *data, size_t size) {
  static_cast<std::string *>(user)->append(data, size);
}

void OverwriteBytes(void *user, const char *data, size_t size, uint64_t offset) {
  static_cast<std::string *>(user)->replace(offset, size, data, size);
}

// name -> the argument slots of each of its constant inputs, in block order.
std::map<std::string, std::vector<std::string>> ReadConstantInputs(const std::string &path) {
  std::ifstream in(path);
  if (!in)
    Fail("cannot read " + path);
  std::map<std::string, std::vector<std::string>> inputs;
  std::string name, block, hex;
  while (in >> name >> block >> hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
      bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    inputs[name].push_back(bytes);
  }
  return inputs;
}

bool HasUndefOrPoison(const llvm::Constant *constant) {
  return llvm::isa<llvm::UndefValue>(constant) || constant->containsUndefOrPoisonElement();
}

// The functions built with constant arguments, after optimisation: each must still store a
// value, and one that folded to a constant must not hold undef or poison. Returns how many
// folded to constants.
size_t CheckConstantTests(llvm::Module &module, const std::vector<std::string> &names) {
  size_t folded = 0;
  for (const std::string &name : names) {
    llvm::Function *test = module.getFunction(name);
    const llvm::StoreInst *store = nullptr;
    for (const llvm::Instruction &instruction : test->getEntryBlock())
      if (auto *found = llvm::dyn_cast<llvm::StoreInst>(&instruction))
        store = found;
    if (!store)
      Fail(name + " stores nothing after optimisation: its value was undefined");
    if (auto *constant = llvm::dyn_cast<llvm::Constant>(store->getValueOperand())) {
      if (HasUndefOrPoison(constant)) {
        std::string text;
        llvm::raw_string_ostream(text) << *constant;
        Fail(name + " folded to a value with undefined lanes: " + text);
      }
      ++folded;
    }
  }
  return folded;
}

void ReportRemark(void *, int32_t code, int32_t severity, const char *, uint64_t,
                  const char *message, uint64_t messageLength) {
  if (severity == 0)
    std::fprintf(stderr, "optimiser error %d: %.*s\n", code, static_cast<int>(messageLength),
                 message);
}

} // namespace

int main(int argc, char **argv) {
  Options options = ParseOptions(argc, argv);
  ZeltoContext context = zelto_CreateContext();
  ZeltoTargetMachine machine =
      zelto_CreateTargetMachine(options.platform, "", options.cpu, /*forJit=*/false,
                                /*objectFormat=*/0, 0, options.opt, 0, 0, false);
  ZeltoModule module = zelto_BeginModule(context, options.prefix.c_str());
  zelto_SetTargetMachineForModule(module, machine);
  ModuleBuilder builder(context, module, options.prefix, options.declare);
  std::map<std::string, std::vector<std::string>> constantInputs;
  if (!options.constantInputs.empty())
    constantInputs = ReadConstantInputs(options.constantInputs);
  std::vector<std::string> constantTests;
  size_t count = 0;
  for (const std::string &table : options.tables)
    for (const Wrapper &wrapper : ReadTable(table)) {
      if (!Selected(wrapper, options))
        continue;
      ++count;
      if (options.expectNull) {
        builder.ExpectNull(wrapper);
      } else if (!options.constantInputs.empty()) {
        const std::vector<std::string> &blocks = constantInputs[wrapper.name];
        for (size_t block = 0; block < blocks.size(); ++block) {
          const std::string suffix = "_" + std::to_string(block);
          builder.BuildTest(wrapper, &blocks[block], suffix);
          constantTests.push_back(options.prefix + "_" + wrapper.name + suffix);
        }
      } else {
        builder.BuildTest(wrapper);
      }
    }
  if (options.expectNull) {
    zelto_DestroyModule(module);
    zelto_DestroyTargetMachine(machine);
    zelto_DestroyContext(context);
    std::printf("%s: %zu operations gave null\n", options.prefix.c_str(), count);
    return 0;
  }
  zelto_EndModule(module);
  zelto_FinalizeModule(module, machine);
  if (options.opt > 0)
    zelto_OptimizeModule(module, machine, nullptr, ReportRemark,
                         static_cast<uint32_t>(options.opt), false, 0);

  std::string errors;
  llvm::raw_string_ostream out(errors);
  if (llvm::verifyModule(*reinterpret_cast<llvm::Module *>(module), &out))
    Fail("the module is not valid IR:\n" + errors);
  if (!constantTests.empty())
    std::printf("%s: %zu of %zu tests with constant arguments folded to constants\n",
                options.prefix.c_str(),
                CheckConstantTests(*reinterpret_cast<llvm::Module *>(module), constantTests),
                constantTests.size());
  std::string object;
  zelto_WriteModuleObjectToMemory(machine, module, &object, AppendBytes, OverwriteBytes);
  zelto_DestroyModule(module);
  zelto_DestroyTargetMachine(machine);
  zelto_DestroyContext(context);
  if (object.empty())
    Fail("no object was written");
  std::ofstream file(options.output, std::ios::binary | std::ios::trunc);
  file.write(object.data(), static_cast<std::streamsize>(object.size()));
  if (!file)
    Fail("cannot write " + options.output);
  std::printf("%s: %zu wrappers\n", options.prefix.c_str(), count);
  return 0;
}
