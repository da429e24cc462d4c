// The system's diagnostic: kind and severity, its fields, what it prints, and how a handler
// recognises it among LLVM's own diagnostics.
#include "intrinsics/zelto_diagnostic.h"

#include <gtest/gtest.h>
#include <llvm/IR/DiagnosticHandler.h>
#include <llvm/IR/DiagnosticPrinter.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/Support/raw_ostream.h>

#include <memory>
#include <string>

using namespace zelto;

namespace {
// Checks a custom LLVM diagnostic from three sides: its registered kind, the fields and printed
// text of a single object, and its delivery through an LLVMContext to a handler. Printing goes
// through LLVM's own printer into a string, so the tests see the text a tool would show. The
// handler test sends one custom and one generic diagnostic and counts how each is classified.
std::string Printed(const llvm::DiagnosticInfo &diagnostic) {
  std::string text;
  llvm::raw_string_ostream out(text);
  llvm::DiagnosticPrinterRawOStream printer(out);
  diagnostic.print(printer);
  return text;
}
} // namespace

TEST(ZeltoDiagnostic, KindIsRegisteredAtLoad) {
  // LLVM reserves kinds from DK_FirstPluginKind upwards for plugins, so such a value can't clash
  // with a built-in kind.
  EXPECT_GE(ZeltoDiagnosticKind, static_cast<int>(llvm::DK_FirstPluginKind));
}

TEST(ZeltoDiagnostic, HoldsCodeAndViewsAndPrintsOnlyTheMessage) {
  // Views over longer buffers: only the given lengths count.
  const char location[] = "Program.cs(12,5)XXXX";
  const char message[] = "Loop expected to vectorize was not vectorizedYYYY";
  // The lengths 16 and 45 end just before the XXXX and YYYY tails, so reading up to the terminator
  // would show in the comparisons below.
  ZeltoDiagnostic diagnostic(1321, location, 16, message, 45);
  EXPECT_EQ(diagnostic.getKind(), ZeltoDiagnosticKind);
  EXPECT_EQ(diagnostic.getSeverity(), llvm::DS_Error);
  EXPECT_EQ(diagnostic.getCode(), 1321);
  EXPECT_EQ(diagnostic.getLocation(), "Program.cs(12,5)");
  EXPECT_EQ(diagnostic.getMessage(), "Loop expected to vectorize was not vectorized");
  EXPECT_EQ(Printed(diagnostic), "Loop expected to vectorize was not vectorized");

  // Null pointers with zero lengths are accepted and read as empty text.
  ZeltoDiagnostic empty(1310, nullptr, 0, nullptr, 0);
  EXPECT_EQ(empty.getLocation(), "");
  EXPECT_EQ(Printed(empty), "");
}

TEST(ZeltoDiagnostic, HandlerTellsItFromLLVMDiagnostics) {
  struct Handler : llvm::DiagnosticHandler {
    int zelto = 0, other = 0, lastCode = 0;
    std::string lastLocation;
    bool handleDiagnostics(const llvm::DiagnosticInfo &info) override {
      if (const auto *diagnostic = llvm::dyn_cast<ZeltoDiagnostic>(&info)) {
        ++zelto;
        lastCode = diagnostic->getCode();
        // Copied into a string because the diagnostic's location is a view of the sender's buffer.
        lastLocation = diagnostic->getLocation().str();
      } else {
        ++other;
      }
      // True tells LLVM the diagnostic was handled. With false, the context would print it itself
      // and, for an error, end the process.
      return true;
    }
  };
  llvm::LLVMContext context;
  auto owned = std::make_unique<Handler>();
  // The reference is taken before ownership moves to the context, and stays valid while the
  // context lives and keeps this handler.
  Handler &handler = *owned;
  context.setDiagnosticHandler(std::move(owned));

  std::string location = "a.cs(1,1)", message = "aliasing expectation failed";
  context.diagnose(ZeltoDiagnostic(1310, location.data(), location.size(), message.data(),
                                   message.size()));
  context.diagnose(llvm::DiagnosticInfoGeneric("plain LLVM error"));
  EXPECT_EQ(handler.zelto, 1);
  EXPECT_EQ(handler.other, 1);
  EXPECT_EQ(handler.lastCode, 1310);
  EXPECT_EQ(handler.lastLocation, "a.cs(1,1)");
}
