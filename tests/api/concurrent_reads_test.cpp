// Reading modules on several threads at once, each thread in its own context: valid and
// broken modules, as bitcode and as text, mixed.
#include "support/test_support.h"

#include <llvm/IR/DebugInfoMetadata.h>
#include <llvm/Support/CommandLine.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace zelto_test;

namespace {

// A function with debug information of the current version.
const char kValidText[] =
    "define i32 @f(i32 %a) !dbg !3 {\n"
    "entry:\n"
    "  %x = add i32 %a, 1, !dbg !5\n"
    "  %y = mul i32 %x, %a, !dbg !5\n"
    "  ret i32 %y, !dbg !5\n"
    "}\n"
    "define i32 @g(i32 %a) {\n"
    "  %r = call i32 @f(i32 %a)\n"
    "  ret i32 %r\n"
    "}\n"
    "!llvm.dbg.cu = !{!0}\n"
    "!llvm.module.flags = !{!6}\n"
    "!0 = distinct !DICompileUnit(language: DW_LANG_C99, file: !1, producer: \"p\", "
    "isOptimized: false, runtimeVersion: 0, emissionKind: FullDebug)\n"
    "!1 = !DIFile(filename: \"a.c\", directory: \"/\")\n"
    "!3 = distinct !DISubprogram(name: \"f\", scope: !1, file: !1, line: 1, type: !4, "
    "unit: !0, spFlags: DISPFlagDefinition)\n"
    "!4 = !DISubroutineType(types: !{null})\n"
    "!5 = !DILocation(line: 2, scope: !3)\n"
    "!6 = !{i32 2, !\"Debug Info Version\", i32 3}\n";

// Of the current debug version, but an instruction uses a value defined after it: LLVM's
// own readers end the process on such a module.
const char kBrokenText[] = "define i32 @f(i32 %a) {\n"
                           "entry:\n"
                           "  %x = add i32 %y, 1\n"
                           "  %y = add i32 %a, 1\n"
                           "  ret i32 %x\n"
                           "}\n"
                           "!llvm.module.flags = !{!0}\n"
                           "!0 = !{i32 2, !\"Debug Info Version\", i32 3}\n";

// Functions that make a module's parse take long enough for reads on other threads to
// overlap it.
std::string Filler(int count) {
  // Numbering the functions from 0 gives them distinct names, filler0, filler1 and so on, so the
  // text can be appended to either module above. It may follow their metadata because textual IR
  // accepts definitions in any order at the top level.
  std::string text;
  for (int i = 0; i < count; ++i)
    text += "define i32 @filler" + std::to_string(i) +
            "(i32 %a) {\n  %b = mul i32 %a, 7\n  %c = xor i32 %b, %a\n  ret i32 %c\n}\n";
  return text;
}

// Text and bitcode share one type: a std::string carries its own length, so the zero bytes inside
// bitcode survive. `valid` holds the outcome CheckRead has to see, not something found by looking
// at the bytes.
struct Input {
  std::string bytes;
  bool valid;
};

// Callback for zelto_WriteModule, with a std::string passed as `user`. It appends rather than
// assigns, so output that arrives in several pieces is joined in order.
void Append(void *user, const char *data, size_t size) {
  static_cast<std::string *>(user)->append(data, size);
}

// Callback for the messages of zelto_ReadModule, again with a std::string as `user`. Because it
// appends, one string can hold several messages of the same read.
void Collect(void *user, const char *text, size_t length) {
  static_cast<std::string *>(user)->append(text, length);
}

// Reads the text and writes it back as bitcode. A refused text gives an empty string and its
// message is dropped, so the caller has to test for emptiness, as MixedInputs does.
std::string BitcodeOf(ZeltoContext context, const std::string &text) {
  std::string ignored;
  ZeltoModule module =
      zelto_ReadModule(context, text.data(), text.size(), &ignored, Collect);
  std::string bitcode;
  if (module) {
    zelto_WriteModule(module, &bitcode, Append);
    zelto_DestroyModule(module);
  }
  return bitcode;
}

// The broken module as bitcode: the writer does not verify, so it is built valid and
// broken afterwards by moving the use before its definition.
std::string BrokenBitcode(ZeltoContext context, const std::string &brokenText) {
  // The two instructions are swapped so that %y is defined before %x uses it, which lets the
  // reader accept the text. The searched lines must match kBrokenText exactly: if they are not
  // found, `replace` throws std::out_of_range.
  std::string fixedText = brokenText;
  fixedText.replace(fixedText.find("  %x = add i32 %y, 1\n  %y = add i32 %a, 1\n"),
                    std::string("  %x = add i32 %y, 1\n  %y = add i32 %a, 1\n").size(),
                    "  %y = add i32 %a, 1\n  %x = add i32 %y, 1\n");
  std::string ignored;
  ZeltoModule module =
      zelto_ReadModule(context, fixedText.data(), fixedText.size(), &ignored, Collect);
  if (!module)
    return "";
  // In the repaired block %y comes first and %x is its next node. Moving %x in front of %y
  // restores the broken order %x, %y. Only the instruction list changes, so %x still refers to the
  // same %y.
  llvm::BasicBlock &entry = M(module)->getFunction("f")->getEntryBlock();
  llvm::Instruction &y = entry.front();
  y.getNextNode()->moveBefore(y.getIterator());
  std::string bitcode;
  // The module is written while broken and then destroyed without being read or verified again in
  // this context.
  zelto_WriteModule(module, &bitcode, Append);
  zelto_DestroyModule(module);
  return bitcode;
}

// Everything that needs a module happens here on one thread, with one temporary context. What
// leaves the function is plain bytes, so the threads share no LLVM object through the inputs.
std::vector<Input> MixedInputs() {
  const std::string validText = kValidText + Filler(100);
  const std::string brokenText = kBrokenText + Filler(100);
  ZeltoContext context = zelto_CreateContext();
  const std::string validBitcode = BitcodeOf(context, validText);
  const std::string brokenBitcode = BrokenBitcode(context, brokenText);
  zelto_DestroyContext(context);
  // An empty bitcode string would mean that the preparation failed. It would still be refused as a
  // broken input later, so the broken case has to be checked here to be noticed.
  EXPECT_FALSE(validBitcode.empty());
  EXPECT_FALSE(brokenBitcode.empty());
  // Two inputs are valid and five are broken. Cutting 40 characters from the valid text ends it
  // inside the last filler function, right after `mul i32 %a,`. The last input passes its length
  // of 16 explicitly, because a string built from the literal alone would stop at the first zero
  // byte.
  return {
      {validText, true},
      {validBitcode, true},
      {brokenText, false},
      {brokenBitcode, false},
      {validBitcode.substr(0, validBitcode.size() / 2), false},
      {validText.substr(0, validText.size() - 40), false},
      {std::string("BC\xC0\xDE\x35\x14\x00\x00\x05\x00\x00\x00\x62\x0C\x30\x24", 16), false},
  };
}

// What a reader must see for one input; empty when it saw it.
std::string CheckRead(ZeltoContext context, const Input &input) {
  // The result describes what went wrong and is empty on success. A broken input must give no
  // module and at least one message; a module that was read is destroyed on each path out.
  std::string messages;
  ZeltoModule module =
      zelto_ReadModule(context, input.bytes.data(), input.bytes.size(), &messages, Collect);
  if (!input.valid) {
    if (module) {
      zelto_DestroyModule(module);
      return "a broken module was read";
    }
    return messages.empty() ? "a refusal without a message" : "";
  }
  if (!module)
    return "a valid module was refused: " + messages;
  std::string problem;
  // A module that verifies can still have lost something, so the second test looks for g and for
  // the subprogram attached to f, which disappears if the debug information is dropped while
  // reading.
  if (!VerifierErrors(module).empty())
    problem = "the module read does not verify";
  else if (!M(module)->getFunction("g") || !M(module)->getFunction("f")->getSubprogram())
    problem = "the module read lost a function or its debug information";
  zelto_DestroyModule(module);
  return problem;
}

TEST(ConcurrentReads, ThreadsReadingValidAndBrokenModulesAllSeeTheRightResult) {
  const std::vector<Input> inputs = MixedInputs();
  // `count` is asked first because indexing the option map with an unknown name would insert an
  // empty entry. When the option is not registered the pointer stays null and the final check is
  // skipped.
  auto &options = llvm::cl::getRegisteredOptions();
  auto *upgradeOption = options.count("disable-auto-upgrade-debug-info")
                            ? static_cast<llvm::cl::opt<bool> *>(
                                  options["disable-auto-upgrade-debug-info"])
                            : nullptr;
  // Taken before any thread starts, so that it can be compared with the value after the last
  // thread has ended.
  const bool optionBefore = upgradeOption && *upgradeOption;

  constexpr int kThreads = 8;
  constexpr int kReadsPerThread = 60;
  // `wrong` is shared and therefore atomic. `firstProblem` needs no lock: it gets its full size
  // here, and each thread writes only the string at its own index.
  std::atomic<int> wrong{0};
  std::vector<std::string> firstProblem(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // One context serves the thread's 60 reads, so a valid module is also read after refused
      // ones in the same context. An LLVM context may not be used by several threads at once,
      // hence one for each.
      ZeltoContext context = zelto_CreateContext();
      for (int i = 0; i < kReadsPerThread; ++i) {
        // Adding the thread number staggers the inputs: at i = 0 thread 0 reads input 0 while
        // thread 3 reads input 3. With seven inputs, 60 reads go round the list eight times and
        // then four inputs further.
        const Input &input = inputs[(i + t) % inputs.size()];
        std::string problem = CheckRead(context, input);
        // `fetch_add(1) >= 0` holds for any count reached here; it is in the condition to count
        // the failure. It stands before the test of `firstProblem[t]`, so later failures of a
        // thread are counted too although only its first is kept.
        if (!problem.empty() && wrong.fetch_add(1) >= 0 && firstProblem[t].empty())
          firstProblem[t] = problem + " (input " + std::to_string((i + t) % inputs.size()) + ")";
      }
      zelto_DestroyContext(context);
    });
  // The threads use locals of this function by reference, so they must end before it returns.
  // Joining also makes their writes to `firstProblem` visible to the checks below.
  for (std::thread &thread : threads)
    thread.join();

  EXPECT_EQ(wrong.load(), 0);
  for (const std::string &problem : firstProblem)
    EXPECT_EQ(problem, "");
  // Reading switches no process-wide option.
  if (upgradeOption)
    EXPECT_EQ(static_cast<bool>(*upgradeOption), optionBefore);
}

} // namespace
