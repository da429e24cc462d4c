/*
 * Builds the list of functions that the code listing reads. When the engine loads an object,
 * notifyObjectLoaded picks out its function symbols, joins each with its computed size and its
 * address in memory, and appends the result to functions_, so entries add up across objects.
 */
#include "jit_link/jit_event_listener.h"

#include <llvm/ExecutionEngine/RuntimeDyld.h>
#include <llvm/Object/ObjectFile.h>
#include <llvm/Object/SymbolSize.h>
#include <llvm/Support/Error.h>

namespace zelto {

namespace {
// The load address of a symbol: its offset in its section, moved to where the engine put
// that section. 0 when the symbol has no section there.
uint64_t LoadAddressOf(const llvm::object::SymbolRef &symbol,
                       const llvm::RuntimeDyld::LoadedObjectInfo &info) {
  llvm::Expected<llvm::object::section_iterator> section = symbol.getSection();
  llvm::Expected<uint64_t> address = symbol.getAddress();
  // Both errors are consumed even when only one call failed, because LLVM's checked builds abort
  // when an unhandled error is destroyed.
  if (!section || !address) {
    llvm::consumeError(section.takeError());
    llvm::consumeError(address.takeError());
    return 0;
  }
  if (*section == symbol.getObject()->section_end())
    return 0;
  uint64_t sectionLoadAddress = info.getSectionLoadAddress(**section);
  if (!sectionLoadAddress)
    return 0;
  // A symbol at 0x140 in a section at 0x100 that was loaded at 0x7000 gives 0x7000 + 0x40 =
  // 0x7040.
  return sectionLoadAddress + (*address - (*section)->getAddress());
}
} // namespace

void JitEventListener::notifyObjectLoaded(ObjectKey key, const llvm::object::ObjectFile &object,
                                          const llvm::RuntimeDyld::LoadedObjectInfo &info) {
  std::vector<std::pair<llvm::object::SymbolRef, uint64_t>> sizes =
      llvm::object::computeSymbolSizes(object);
  for (const llvm::object::SymbolRef &symbol : object.symbols()) {
    llvm::Expected<llvm::StringRef> name = symbol.getName();
    llvm::Expected<llvm::object::SymbolRef::Type> type = symbol.getType();
    if (!name || !type) {
      llvm::consumeError(name.takeError());
      llvm::consumeError(type.takeError());
      continue;
    }
    if (*type != llvm::object::SymbolRef::ST_Function)
      continue;
    // Sizes are matched by symbol, not by position; a function without an entry is not recorded.
    for (const auto &entry : sizes)
      if (entry.first == symbol) {
        functions_.push_back({name->str(), entry.second, LoadAddressOf(symbol, info)});
        break;
      }
  }
}

} // namespace zelto
