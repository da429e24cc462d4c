// Every committed seed and every input the fuzzer found goes through the reading road in
// this process: none may end it, and malformed ones come back as null with a message.
#include "read_module_target.h"
#include "zelto.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> FilesIn(const std::string &directory) {
  std::vector<std::string> files;
  if (DIR *dir = opendir(directory.c_str())) {
    while (dirent *entry = readdir(dir))
      if (entry->d_name[0] != '.')
        files.push_back(directory + "/" + entry->d_name);
    closedir(dir);
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::string> Inputs(const std::string &which) {
  std::stringstream dirs(ZELTO_FUZZ_INPUT_DIRS);
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (dir.size() >= which.size() && dir.compare(dir.size() - which.size(), which.size(), which) == 0)
      return FilesIn(dir);
  return {};
}

std::string Contents(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

zelto_fuzz::ReadOutcome RunTarget(const std::string &bytes) {
  return zelto_fuzz::RunReadModuleTarget(reinterpret_cast<const uint8_t *>(bytes.data()),
                                         bytes.size());
}

TEST(FuzzRegression, SeedsAreValidModules) {
  const std::vector<std::string> seeds = Inputs("/corpus");
  ASSERT_FALSE(seeds.empty());
  for (const std::string &seed : seeds) {
    zelto_fuzz::ReadOutcome outcome = RunTarget(Contents(seed));
    EXPECT_TRUE(outcome.read && outcome.verified) << seed;
  }
}

TEST(FuzzRegression, FoundInputsLeaveTheProcessRunning) {
  const std::vector<std::string> found = Inputs("/reproducers");
  for (const std::string &input : found) {
    SCOPED_TRACE(input);
    zelto_fuzz::ReadOutcome outcome = RunTarget(Contents(input));
    // Refused with a message, or read (and then checked by the verifier).
    EXPECT_TRUE(outcome.read || outcome.messaged);
  }
  // The context that saw them all still reads a valid module.
  const std::vector<std::string> seeds = Inputs("/corpus");
  ASSERT_FALSE(seeds.empty());
  EXPECT_TRUE(RunTarget(Contents(seeds.front())).verified);
}

// A context of the client's own, given every input the fuzzer found and then a valid
// module, reads that one and is destroyed as usual.
TEST(FuzzRegression, ContextThatReadFoundInputsStaysUsable) {
  ZeltoContext context = zelto_CreateContext();
  for (const std::string &input : Inputs("/reproducers")) {
    const std::string bytes = Contents(input);
    ZeltoModule module = zelto_ReadModule(context, bytes.data(), bytes.size(), nullptr, nullptr);
    if (module)
      zelto_DestroyModule(module);
  }
  const std::vector<std::string> seeds = Inputs("/corpus");
  ASSERT_FALSE(seeds.empty());
  const std::string seed = Contents(seeds.front());
  ZeltoModule module = zelto_ReadModule(context, seed.data(), seed.size(), nullptr, nullptr);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(zelto_VerifyModule(module, nullptr, nullptr), 0);
  zelto_DestroyModule(module);
  zelto_DestroyContext(context);
}

} // namespace
