#include "read_module_target.h"

#include "zelto.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

namespace zelto_fuzz {
namespace {

void Discard(void *, const char *, size_t) {}
void DiscardPositioned(void *, const char *, size_t, uint64_t) {}

struct MessageNotes {
  bool any = false;
  bool contained = false; // a failure inside LLVM that the library contained
};

void NoteMessage(void *user, const char *text, size_t length) {
  auto *notes = static_cast<MessageNotes *>(user);
  notes->any = true;
  if (std::string_view(text, length).find(" inside LLVM: ") != std::string_view::npos)
    notes->contained = true;
}

// With ZELTO_FUZZ_CONTAINED_DIR set, inputs whose failure the library had to contain are
// kept there: the cases a cheaper, exact check could refuse before LLVM sees them.
void KeepContainedInput(const uint8_t *data, size_t size) {
  const char *directory = std::getenv("ZELTO_FUZZ_CONTAINED_DIR");
  if (!directory)
    return;
  const uint64_t hash = std::hash<std::string_view>()(
      std::string_view(reinterpret_cast<const char *>(data), size));
  char name[32];
  std::snprintf(name, sizeof name, "/contained-%016llx", static_cast<unsigned long long>(hash));
  if (FILE *file = std::fopen((std::string(directory) + name).c_str(), "wb")) {
    std::fwrite(data, 1, size, file);
    std::fclose(file);
  }
}

struct Session {
  ZeltoContext context = nullptr;
  ZeltoTargetMachine machine = nullptr;
  unsigned inputs = 0;
};

Session &CurrentSession() {
  static Session session;
  // Named types and constants of every input stay in a context until it goes, and the
  // subtarget of every CPU and feature set an input names stays in the target machine.
  constexpr unsigned kInputsPerContext = 256;
  if (session.context && session.inputs == kInputsPerContext) {
    zelto_DestroyTargetMachine(session.machine);
    zelto_DestroyContext(session.context);
    session.context = nullptr;
  }
  if (!session.context) {
    session.context = zelto_CreateContext();
    session.machine = zelto_CreateTargetMachine(2, "", 4, false, 0, 0, 2, 0, 0, false);
    session.inputs = 0;
  }
  ++session.inputs;
  return session;
}

} // namespace

ReadOutcome RunReadModuleTarget(const uint8_t *data, size_t size) {
  Session &session = CurrentSession();
  ReadOutcome outcome;
  MessageNotes notes;
  ZeltoModule module = zelto_ReadModule(session.context, reinterpret_cast<const char *>(data),
                                        size, &notes, NoteMessage);
  outcome.messaged = notes.any;
  if (!module) {
    if (notes.contained)
      KeepContainedInput(data, size);
    return outcome;
  }
  outcome.read = true;
  MessageNotes verifierNotes;
  const int32_t broken = zelto_VerifyModule(
      module, &verifierNotes, [](void *user, const char *text, size_t length) {
        NoteMessage(user, text, length);
      });
  if (verifierNotes.contained)
    KeepContainedInput(data, size);
  if (broken == 0) {
    outcome.verified = true;
    zelto_PrintModule(module, nullptr, Discard);
    zelto_WriteModule(module, nullptr, Discard);
    zelto_SetTargetMachineForModule(module, session.machine);
    zelto_WriteModuleObjectToMemory(session.machine, module, nullptr, Discard,
                                    DiscardPositioned);
  }
  zelto_DestroyModule(module);
  return outcome;
}

} // namespace zelto_fuzz
