// Records the functions of every object the just-in-time engine loads.
#pragma once

#include <llvm/ExecutionEngine/JITEventListener.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zelto {

struct JitLoadedFunction {
  std::string name; // the object's symbol name
  uint64_t size = 0;
  // Where the engine placed the function's code; the code listing reads it from there.
  uint64_t address = 0;
};

class JitEventListener : public llvm::JITEventListener {
public:
  void notifyObjectLoaded(ObjectKey key, const llvm::object::ObjectFile &object,
                          const llvm::RuntimeDyld::LoadedObjectInfo &info) override;
  void notifyFreeingObject(ObjectKey) override {}

  // In load order; never cleared while the engine lives.
  const std::vector<JitLoadedFunction> &functions() const { return functions_; }

private:
  std::vector<JitLoadedFunction> functions_;
};

} // namespace zelto
