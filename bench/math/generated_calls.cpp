/*
 * Measures what an intrinsic costs inside generated code by building the same vector loop twice,
 * once on the intrinsic and once on a call of a named SLEEF routine, and timing both as loaded
 * shared libraries. For each operation and precision the intrinsic's loop is built first, because
 * its optimised text decides which routine the other loop calls. Both modules are then linked in
 * one scratch directory and run over the same data in alternating rounds. One context spans the
 * report, while a target machine and its modules last for one row.
 */
#include "generated_calls.h"

#include "common/counted_loop.h"
#include "common/report_section.h"
#include "common/statistics.h"
#include "math_timing.h"
#include "zelto.h"

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace zelto_bench {
namespace {

enum { kVoid = 0, kI64 = 12, kF32 = 13, kPtr = 17 };

using LoopFunction = void (*)(float *, const float *, const float *, int64_t);

// One of the two pointers is set, and arguments says which: 1 for one, 2 for two. BuildLoop goes
// by that count without a null check, so the count and the pointer must agree.
struct Operation {
  const char *name;
  int arguments;
  ZeltoValue (*one)(ZeltoFunctionBodyBuilder, ZeltoValue);
  ZeltoValue (*two)(ZeltoFunctionBodyBuilder, ZeltoValue, ZeltoValue);
};
const Operation kOperations[] = {
    {"sin", 1, zelto_Intrinsic_sin, nullptr}, {"cos", 1, zelto_Intrinsic_cos, nullptr},
    {"tan", 1, zelto_Intrinsic_tan, nullptr}, {"exp", 1, zelto_Intrinsic_exp, nullptr},
    {"log", 1, zelto_Intrinsic_log, nullptr}, {"pow", 2, nullptr, zelto_Intrinsic_pow},
};

void IgnoreMessage(void *, const char *, size_t) {}
void IgnoreRemark(void *, int32_t, int32_t, const char *, uint64_t, const char *, uint64_t) {}
void Append(void *user, const char *data, size_t size) {
  static_cast<std::string *>(user)->append(data, size);
}
void Patch(void *user, const char *data, size_t size, uint64_t offset) {
  std::string &bytes = *static_cast<std::string *>(user);
  if (offset + size <= bytes.size())
    std::memcpy(&bytes[offset], data, size);
}

// void loop(float *out, const float *a, const float *b, i64 n): out[i..i+L) = op(a[..], b[..])
// for i = 0, L, 2L, ... below n; op is the interface's intrinsic, or a call of callee.
ZeltoModule BuildLoop(ZeltoContext context, ZeltoTargetMachine machine, const Operation &op,
                      int lanes, const char *callee) {
  ZeltoModule module = zelto_BeginModule(context, "math_loop");
  zelto_SetTargetMachineForModule(module, machine);
  ZeltoType f32 = zelto_GetBuiltinType(context, kF32), i64 = zelto_GetBuiltinType(context, kI64);
  ZeltoType ptr = zelto_GetBuiltinType(context, kPtr), vector = zelto_NewVectorType(f32, lanes);
  ZeltoValue routine = nullptr;
  // The SLEEF side gets a declaration without a body; the symbol is resolved through the library
  // that LinkAndOpen receives as its extra input.
  if (callee) {
    ZeltoFunctionDeclBuilder decl = zelto_BeginFunction(module, vector, 0, callee);
    for (int i = 0; i < op.arguments; ++i)
      zelto_AddFunctionParameter(decl, vector, "", false, 0, 0);
    routine = zelto_EndFunction(decl);
  }
  ZeltoFunctionDeclBuilder decl =
      zelto_BeginFunction(module, zelto_GetBuiltinType(context, kVoid), 0, "loop");
  for (ZeltoType type : {ptr, ptr, ptr, i64})
    zelto_AddFunctionParameter(decl, type, "", false, 0, 0);
  ZeltoValue function = zelto_EndFunction(decl);
  ZeltoFunctionBodyBuilder body = zelto_BeginFunctionBody(function, nullptr);
  ZeltoValue out = zelto_LoadArgument(body, 0), a = zelto_LoadArgument(body, 1);
  ZeltoValue b = zelto_LoadArgument(body, 2), n = zelto_LoadArgument(body, 3);
  auto at = [&](ZeltoValue base, ZeltoValue i) {
    return zelto_GetElementAddress(body, f32, base, &i, 1);
  };
  // Each step reads and writes a whole vector and there is no scalar tail, so n has to be a
  // multiple of lanes. The 1024 elements timed here make 128 steps of 8 or 256 of 4; with n = 10
  // and 8 lanes, the step at i = 8 would touch elements 8 to 15.
  EmitCountedLoopBelow(
      body, i64, zelto_ConstantInt(i64, 0), n, zelto_ConstantInt(i64, lanes), "i",
      [&](ZeltoValue i) {
        ZeltoValue x = zelto_Load(body, vector, at(a, i), 4, false, false, false, false);
        ZeltoValue y = zelto_Load(body, vector, at(b, i), 4, false, false, false, false);
        ZeltoValue result;
        if (routine) {
          ZeltoCallBuilder call = zelto_BeginCall(body, routine, 0);
          zelto_AddCallArgument(body, call, x);
          if (op.arguments == 2)
            zelto_AddCallArgument(body, call, y);
          result = zelto_EndCall(body, call);
        } else {
          result = op.arguments == 2 ? op.two(body, x, y) : op.one(body, x);
        }
        zelto_Store(body, at(out, i), result, 4, false);
      });
  zelto_Return(body, nullptr);
  zelto_EndFunctionBody(body);
  zelto_OptimizeModule(module, machine, nullptr, IgnoreRemark, 2, false, 0);
  zelto_FinalizeModule(module, machine);
  return module;
}

std::string ModuleText(ZeltoModule module) {
  std::string text;
  zelto_PrintModule(module, &text, Append);
  return text;
}

// The SLEEF routine the library gave the loop (its copy is "zelto.Sleef_...", with the CPU's
// name appended once the per-CPU renaming ran), if any: the name native SLEEF has.
std::string RoutineChosen(const std::string &text, void *sleef) {
  const std::string marker = "@zelto.Sleef_";
  const size_t at = text.find(marker);
  if (at == std::string::npos)
    return "";
  const size_t from = at + std::strlen("@zelto.");
  std::string routine = text.substr(from, text.find('(', from) - from);
  // SLEEF's own names contain underscores, so the last part is cut only when the library lacks the
  // full name and has the shortened one. Sleef_sinf8_u10avx2 stays whole because it is found as it
  // stands; with _x appended the lookup fails, and the cut at the last underscore restores it. If
  // neither is found, the name is returned uncut.
  const size_t cpuSuffix = routine.rfind('_');
  if (!dlsym(sleef, routine.c_str()) && cpuSuffix != std::string::npos &&
      dlsym(sleef, routine.substr(0, cpuSuffix).c_str()))
    routine.resize(cpuSuffix);
  return routine;
}

LoopFunction LinkAndOpen(ZeltoTargetMachine machine, ZeltoModule module, const std::string &stem,
                         const char *extraInput) {
  std::string object;
  zelto_WriteModuleObjectToMemory(machine, module, &object, Append, Patch);
  const std::string objectPath = stem + ".o", libraryPath = stem + ".so";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the linker opens it.
  std::ofstream(objectPath, std::ios::binary) << object;
  std::vector<const char *> argv = {"lld", "ignored",           "ld.lld",          "-shared",
                                    "-o",  libraryPath.c_str(), objectPath.c_str()};
  if (extraInput)
    argv.push_back(extraInput);
  if (zelto_Link(static_cast<int32_t>(argv.size()), argv.data(), nullptr, IgnoreMessage) != 0) {
    std::fprintf(stderr, "linking %s failed\n", libraryPath.c_str());
    std::exit(2);
  }
  // RTLD_NOW binds the SLEEF call while loading, so no lazy binding falls into the timed calls.
  // RTLD_LOCAL keeps the libraries apart, as each exports a function named loop. The handle stays
  // open because the returned pointer leads into the mapped code.
  void *handle = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::fprintf(stderr, "dlopen %s: %s\n", libraryPath.c_str(), dlerror());
    std::exit(2);
  }
  return reinterpret_cast<LoopFunction>(dlsym(handle, "loop"));
}

double NanosecondsPerElement(LoopFunction loop, TimingData &d) {
  using Clock = std::chrono::steady_clock;
  loop(d.out, d.a, d.b, kElements);
  long calls = 0;
  const Clock::time_point start = Clock::now();
  double elapsed = 0;
  // Reading the clock once per 16 calls keeps its share of the time small, and the first batch to
  // reach 20 ms is the last. At 2 µs a call, 625 batches make 10,000 calls and give about 1.95 ns
  // per element.
  do {
    for (int i = 0; i < 16; ++i)
      loop(d.out, d.a, d.b, kElements);
    calls += 16;
    elapsed = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  } while (elapsed < 2e7);
  return elapsed / (static_cast<double>(calls) * kElements);
}

// The linker needs a file path, while dlopen finds the library by its soname, so the path is read
// back from the address of a routine inside it. Empty when the library or that routine is not
// found.
std::string SleefLibraryPath() {
  void *handle = dlopen("libsleef.so.3", RTLD_NOW | RTLD_LOCAL);
  Dl_info info{};
  if (!handle || !dladdr(dlsym(handle, "Sleef_sinf8_u10avx2"), &info) || !info.dli_fname)
    return "";
  return info.dli_fname;
}

} // namespace

std::string GeneratedCallsReport(int rounds) {
  const std::string sleef = SleefLibraryPath();
  void *sleefHandle = dlopen("libsleef.so.3", RTLD_NOW | RTLD_LOCAL);
  if (sleef.empty())
    return "Generated calls: native SLEEF not found.\n";
  char directory[] = "/tmp/zelto-math-bench-XXXXXX";
  if (!mkdtemp(directory))
    return "Generated calls: no scratch directory.\n";
  const int32_t cpu = zelto_GetTargetCpuFromHost();
  const int lanes = cpu >= 5 ? 8 : 4;
  ReportText text;
  text.Add(
      "Generated code: a loop over `<%d x float>` calling `zelto_Intrinsic_<op>`, built "
      "through the interface for this host (CPU code %d), optimised at level 2, finalised and "
      "linked by the library, against the same loop calling the native SLEEF routine of the "
      "class the library chose (through the shared library's PLT). Elements per second, ours ÷ "
      "SLEEF's, median of %d interleaved rounds.\n\n",
      lanes, cpu, rounds);
  text.Add("| operation | precision | SLEEF routine in the module | ratio |\n|---|---|---|---|\n");
  ZeltoContext context = zelto_CreateContext();
  int index = 0;
  for (const Operation &op : kOperations) {
    for (int32_t precision : {0, 1}) {
      ZeltoTargetMachine machine =
          zelto_CreateTargetMachine(2, "", cpu, false, 0, precision, 2, 0, 0, false);
      ZeltoModule ours = BuildLoop(context, machine, op, lanes, nullptr);
      const std::string ir = ModuleText(ours);
      if (ir.find("@zelto.intrinsic." + std::string(op.name)) != std::string::npos &&
          ir.find("declare") != std::string::npos &&
          ir.find("define internal") == std::string::npos) {
        // Without its body the loop does not link: the pipeline gives this one none yet.
        text.Add("| %s | %d | none: the intrinsic stays a declaration | - |\n", op.name, precision);
        // The continue below bypasses the cleanup at the end of the loop, so this row's module and
        // machine are released here.
        zelto_DestroyModule(ours);
        zelto_DestroyTargetMachine(machine);
        continue;
      }
      std::string routine = RoutineChosen(ir, sleefHandle);
      std::string chosen = routine.empty() ? "" : "`" + routine + "`";
      if (routine.empty()) {
        // No SLEEF routine in the module (the operation is left to LLVM, which calls the C
        // library lane by lane): the reference is SLEEF's routine of the precision's class.
        const std::string isa = lanes == 8 ? (cpu == 6 ? "avx2" : "avx") : "sse4";
        // Precision 0 tries the u35 class first and falls back to u10 where SLEEF has no such
        // routine; precision 1 asks for u10 only. For exp with 8 lanes on CPU code 6 the names are
        // Sleef_expf8_u35avx2, then Sleef_expf8_u10avx2.
        for (const char *accuracy : {precision == 1 ? "u10" : "u35", "u10"}) {
          routine =
              std::string("Sleef_") + op.name + "f" + std::to_string(lanes) + "_" + accuracy + isa;
          if (dlsym(sleefHandle, routine.c_str()))
            break;
        }
        const bool declared = ir.find("declare") != std::string::npos &&
                              ir.find("@llvm." + std::string(op.name)) != std::string::npos;
        chosen = declared ? "none: `llvm." + std::string(op.name) + "` left to LLVM; against `" +
                                routine + "`"
                          : "the system's own body; against `" + routine + "`";
      }
      ZeltoModule theirs = BuildLoop(context, machine, op, lanes, routine.c_str());
      const std::string stem = std::string(directory) + "/loop" + std::to_string(index++);
      LoopFunction a = LinkAndOpen(machine, ours, stem + "-zelto", nullptr);
      LoopFunction b = LinkAndOpen(machine, theirs, stem + "-sleef", sleef.c_str());
      TimingData data(op.name);
      // Both sides return nanoseconds, so theirs / ours equals the ratio of elements per second
      // that the table promises: 1.5 ns for ours against 3.0 ns for SLEEF gives 2.00. Sharing data
      // gives both loops identical arguments.
      const std::vector<double> ratios = InterleavedRatios(
          rounds, [&] { return NanosecondsPerElement(a, data); },
          [&] { return NanosecondsPerElement(b, data); });
      text.Add("| %s | %d | %s | **%s** |\n", op.name, precision, chosen.c_str(),
               MedianAndSpread(ratios, "%.2f").c_str());
      std::printf("%s", text.last().c_str());
      std::fflush(stdout);
      zelto_DestroyModule(ours);
      zelto_DestroyModule(theirs);
      zelto_DestroyTargetMachine(machine);
    }
  }
  zelto_DestroyContext(context);
  // The loaded libraries are still mapped, which Linux permits: removing the files leaves the
  // mappings intact.
  std::system((std::string("rm -rf ") + directory).c_str());
  return text.str();
}

} // namespace zelto_bench
