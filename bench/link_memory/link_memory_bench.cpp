// A long-running front end links many times in one process: the resident memory must stay
// flat. Links an x86-64 Linux object into a shared library N times (10,000 by default), then
// N times each of two command lines that fail inside the linker (a truncated object, which
// ends in one of LLD's fatal errors; a missing input, an ordinary error), and prints the
// resident set and the heap in use every tenth of each run. The first tenth of each run is
// its baseline (LLD's option tables, the allocator's arenas settle in it).
#include "zelto.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

const char kModule[] = "define i32 @multiply_add(i32 %a, i32 %b, i32 %c) {\n"
                       "  %p = mul i32 %a, %b\n"
                       "  %s = add i32 %p, %c\n"
                       "  ret i32 %s\n"
                       "}\n";

void Append(void *user, const char *data, size_t size) {
  static_cast<std::string *>(user)->append(data, size);
}
void Overwrite(void *user, const char *data, size_t size, uint64_t offset) {
  static_cast<std::string *>(user)->replace(offset, size, data, size);
}
void Ignore(void *, const char *, size_t) {}

std::string ObjectFile() {
  ZeltoContext context = zelto_CreateContext();
  ZeltoModule module = zelto_ReadModule(context, kModule, sizeof kModule - 1, nullptr, nullptr);
  ZeltoTargetMachine machine =
      zelto_CreateTargetMachine(2, "", 4, false, 0, 0, 2, 0, 0, false);
  zelto_SetTargetMachineForModule(module, machine);
  std::string object;
  zelto_WriteModuleObjectToMemory(machine, module, &object, Append, Overwrite);
  zelto_DestroyTargetMachine(machine);
  zelto_DestroyModule(module);
  zelto_DestroyContext(context);
  return object;
}

long ResidentKilobytes() {
  long pages = 0, resident = 0;
  if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
      resident = 0;
    std::fclose(statm);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long HeapInUseKilobytes() { return static_cast<long>(mallinfo2().uordblks / 1024); }

int Link(const std::vector<std::string> &arguments) {
  std::vector<const char *> argv{"ld.lld", "ignored", "ld"};
  for (const std::string &argument : arguments)
    argv.push_back(argument.c_str());
  return zelto_Link(static_cast<int32_t>(argv.size()), argv.data(), nullptr, Ignore);
}

struct Run {
  const char *name;
  std::vector<std::string> arguments;
  bool fails;
};

void Measure(const Run &run, long links) {
  std::printf("%s\n%8s %12s %12s\n", run.name, "links", "resident KB", "heap KB");
  long baselineResident = 0, baselineHeap = 0;
  const long step = links >= 10 ? links / 10 : 1;
  for (long link = 1; link <= links; ++link) {
    const int result = Link(run.arguments);
    if ((result != 0) != run.fails)
      std::fprintf(stderr, "link %ld: unexpected result %d\n", link, result);
    if (link % step == 0) {
      malloc_trim(0);
      const long resident = ResidentKilobytes(), heap = HeapInUseKilobytes();
      if (link == step) {
        baselineResident = resident;
        baselineHeap = heap;
      }
      std::printf("%8ld %12ld %12ld\n", link, resident, heap);
    }
  }
  const long heapGrowth = HeapInUseKilobytes() - baselineHeap;
  std::printf("growth after the first tenth: resident %+ld KB, heap %+ld KB "
              "(%.0f bytes of heap per link)\n\n",
              ResidentKilobytes() - baselineResident, heapGrowth,
              heapGrowth * 1024.0 / std::max(1L, links - step));
}

} // namespace

int main(int argc, char **argv) {
  const long links = argc > 1 ? std::atol(argv[1]) : 10000;
  char directory[] = "/tmp/zelto-link-memory-XXXXXX";
  if (!mkdtemp(directory))
    return 1;
  const std::string dir = directory;
  const std::string object = ObjectFile();
  std::ofstream(dir + "/a.o", std::ios::binary) << object;
  // The start of a real object: LLD ends the link with one of its fatal errors.
  std::ofstream(dir + "/bad.o", std::ios::binary) << object.substr(0, 80);
  Measure({"successful links", {"-shared", "-o", dir + "/a.so", dir + "/a.o"}, false}, links);
  Measure({"failed links (fatal error)", {"-shared", "-o", dir + "/b.so", dir + "/bad.o"}, true},
          links);
  // A missing input: LLD reports an ordinary error and returns.
  Measure({"failed links (error)", {"-shared", "-o", dir + "/c.so", dir + "/missing.o"}, true},
          links);
  for (const char *name : {"/a.o", "/bad.o", "/a.so"})
    std::remove((dir + name).c_str());
  rmdir(directory);
  return 0;
}
