#include "intrinsics/zelto_diagnostic.h"

#include <llvm/IR/DiagnosticPrinter.h>

namespace zelto {

int ZeltoDiagnosticKind = 0;

// Runs at load, right after host detection.
__attribute__((constructor(102))) static void RegisterZeltoDiagnosticKind() {
  ZeltoDiagnosticKind = llvm::getNextAvailablePluginDiagnosticKind();
}

void ZeltoDiagnostic::print(llvm::DiagnosticPrinter &printer) const { printer << message; }

} // namespace zelto
