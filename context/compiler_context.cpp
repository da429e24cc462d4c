/*
 * Creates and tears down the compilation context and fills its module slots from embedded bitcode
 * on first request. A loader checks its slot, wraps the image in a buffer, has LLVM's lazy reader
 * parse it and stores the module, so later requests get the same pointer. Callers borrow that
 * pointer; the context keeps ownership. An image that does not parse ends in a fatal error, not a
 * null result. The slots are filled without a lock, so loads on one context must not overlap.
 */
#include "context/compiler_context.h"

#include "context/embedded_modules.h"
#include "context/fatal_error.h"
#include "context/startup.h"

#include <llvm/Bitcode/BitcodeReader.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/Support/MemoryBuffer.h>

namespace zelto {
namespace {

// A buffer over an embedded image: no copy, no terminating zero required, and nothing
// freed but the buffer object itself.
class EmbeddedImageMemoryBuffer : public llvm::MemoryBuffer {
public:
  // Both the image and the identifier are kept by address, so they must outlive the buffer.
  EmbeddedImageMemoryBuffer(llvm::StringRef image, const char *identifier)
      : identifier_(identifier) {
    init(image.begin(), image.end(), /*RequiresNullTerminator=*/false);
  }
  llvm::StringRef getBufferIdentifier() const override { return identifier_; }
  BufferKind getBufferKind() const override { return MemoryBuffer_MMap; }

private:
  const char *identifier_;
};

class SharedModuleMemoryBuffer : public EmbeddedImageMemoryBuffer {
public:
  explicit SharedModuleMemoryBuffer(llvm::StringRef image)
      : EmbeddedImageMemoryBuffer(image, "SharedModuleMemoryBuffer") {}
};

class ArmNeonModuleMemoryBuffer : public EmbeddedImageMemoryBuffer {
public:
  explicit ArmNeonModuleMemoryBuffer(llvm::StringRef image)
      : EmbeddedImageMemoryBuffer(image, "ArmNeonModuleMemoryBuffer") {}
};

// The module takes over the buffer because function bodies are still read from it after this
// returns. Metadata, by contrast, is not deferred.
std::unique_ptr<llvm::Module> ReadLazily(std::unique_ptr<llvm::MemoryBuffer> buffer,
                                         llvm::LLVMContext &context,
                                         const char *failureMessage) {
  llvm::Expected<std::unique_ptr<llvm::Module>> module = llvm::getOwningLazyBitcodeModule(
      std::move(buffer), context, /*ShouldLazyLoadMetadata=*/false, /*IsImporting=*/false);
  if (!module) {
    // An llvm::Error must be consumed before it is destroyed, or builds with checks abort; its
    // detail is dropped in favour of the caller's message.
    llvm::consumeError(module.takeError());
    ReportFatalError(failureMessage);
  }
  return std::move(*module);
}

} // namespace

// Modules must die before the LLVM context they live in. The llvmContext member is destroyed after
// this body has run.
CompilerContext::~CompilerContext() {
  sharedModule.reset();
  for (auto &module : armNeonModules)
    module.reset();
}

CompilerContext *CreateCompilerContext() {
  RunProcessStartupOnce();
  return new CompilerContext();
}

// The early return also means the linkage change below is made once, right after loading. A table
// the module lacks is skipped.
llvm::Module *LoadSharedModule(CompilerContext &context) {
  if (context.sharedModule)
    return context.sharedModule.get();
  context.sharedModule =
      ReadLazily(std::make_unique<SharedModuleMemoryBuffer>(SharedModuleImage()),
                 context.llvmContext, "Error while parsing Zelto shared module.");
  // The reduction tables are used only by the routines copied out of the module.
  for (const char *table : {"rempitabdp", "rempitabsp"})
    if (llvm::GlobalVariable *global =
            context.sharedModule->getGlobalVariable(table, /*AllowInternal=*/true))
      global->setLinkage(llvm::GlobalValue::PrivateLinkage);
  return context.sharedModule.get();
}

// The type indexes an array of three, so the range check has to come before the slot is taken: 2
// is the last valid type and 3 is fatal.
llvm::Module *GetArmNeonModule(CompilerContext &context, int type) {
  if (type < 0 || type > 2)
    ReportFatalError("Non-existent Arm Neon module type requested.");
  std::unique_ptr<llvm::Module> &slot = context.armNeonModules[type];
  if (!slot)
    slot = ReadLazily(std::make_unique<ArmNeonModuleMemoryBuffer>(ArmNeonModuleImage(type)),
                      context.llvmContext, "Error while parsing Zelto Arm Neon module.");
  return slot.get();
}

} // namespace zelto
