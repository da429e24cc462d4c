// What the in-process linker leaves behind between links.
#include "api/object_files.h"
#include "jit_link/linker.h"

#include <gtest/gtest.h>
#include <lld/Common/CommonLinkerContext.h>

#include <string>
#include <vector>

using namespace zelto_test;

namespace {

const char kMultiplyAdd[] = "define i32 @multiply_add(i32 %a, i32 %b, i32 %c) {\n"
                            "  %p = mul i32 %a, %b\n"
                            "  %s = add i32 %p, %c\n"
                            "  ret i32 %s\n"
                            "}\n";

bool RunLd(const std::vector<std::string> &arguments, std::string &output) {
  std::vector<const char *> argv{"ld.lld", "ignored", "ld"};
  for (const std::string &argument : arguments)
    argv.push_back(argument.c_str());
  return zelto::RunLinker(static_cast<int>(argv.size()), argv.data(), output);
}

// LLD's state of a link lives in its context until released: after a link that ended in
// one of LLD's fatal errors as after any other, none is left for the next link to find.
TEST(LinkerState, NoLinkerContextOutlivesALink) {
  ScratchDirectory dir;
  CompileObject(kLinuxX64, kMultiplyAdd, dir.file("a.o"));
  WriteFile(dir.file("truncated.o"), ReadFile(dir.file("a.o")).substr(0, 80));
  struct Case {
    const char *input;
    bool succeeds;
  };
  for (const Case &c : {Case{"a.o", true}, Case{"truncated.o", false}, Case{"a.o", true}}) {
    std::string output;
    EXPECT_EQ(RunLd({"-shared", "-o", dir.file("out.so"), dir.file(c.input)}, output), c.succeeds)
        << output;
    EXPECT_FALSE(lld::hasContext()) << c.input;
  }
}

// The library runs the driver on a thread of its own; a command line that asks for worker
// threads itself still links.
TEST(LinkerState, CommandLinesThatSetThreadsStillLink) {
  ScratchDirectory dir;
  CompileObject(kLinuxX64, kMultiplyAdd, dir.file("a.o"));
  std::string output;
  EXPECT_TRUE(RunLd({"--threads=8", "-shared", "-o", dir.file("out.so"), dir.file("a.o")}, output))
      << output;
  EXPECT_TRUE(FileExists(dir.file("out.so")));
}

} // namespace
