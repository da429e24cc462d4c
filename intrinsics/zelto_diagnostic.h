// The system's own diagnostic, raised by its passes and reported to the client.
#pragma once

#include <llvm/ADT/StringRef.h>
#include <llvm/IR/DiagnosticInfo.h>

#include <cstddef>
#include <cstdint>

namespace zelto {

// The plugin diagnostic kind taken at load time.
extern int ZeltoDiagnosticKind;

// An error in the user's code found by one of the system's passes. The location and message
// texts are not copied: the raising pass keeps them alive until the diagnostic is reported.
class ZeltoDiagnostic final : public llvm::DiagnosticInfo {
public:
  ZeltoDiagnostic(int32_t code, const char *location, size_t locationLength,
                  const char *message, size_t messageLength)
      : llvm::DiagnosticInfo(ZeltoDiagnosticKind, llvm::DS_Error), code(code),
        location(location, locationLength), message(message, messageLength) {}
  ~ZeltoDiagnostic() override {}

  int32_t getCode() const { return code; }
  llvm::StringRef getLocation() const { return location; }
  llvm::StringRef getMessage() const { return message; }

  // Only the message: code and location reach the client as separate fields.
  void print(llvm::DiagnosticPrinter &printer) const override;

  static bool classof(const llvm::DiagnosticInfo *info) {
    return info->getKind() == ZeltoDiagnosticKind;
  }

private:
  int32_t code;
  llvm::StringRef location;
  llvm::StringRef message;
};

} // namespace zelto
