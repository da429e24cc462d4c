/*
 * Turns LLVM diagnostics into a text message with a code, a severity and a location, and hands
 * them to the client's callback. Optimisation remarks get labelled lines around LLVM's own text,
 * while other diagnostics go out as printed. The strings live in the handler's frame, so the
 * client must copy what it wants to keep.
 */
#include "codegen/remarks.h"

#include "intrinsics/zelto_diagnostic.h"

#include <llvm/IR/DiagnosticInfo.h>
#include <llvm/IR/DiagnosticPrinter.h>
#include <llvm/IR/Function.h>
#include <llvm/Support/raw_ostream.h>

#include <string>

namespace zelto {
namespace {

constexpr const char kRemarkRule[] = "---------------------------\n";

// Lower means more severe, and remarks and notes share 2. The final return covers values outside
// the enum.
int32_t ClientSeverity(llvm::DiagnosticSeverity severity) {
  switch (severity) {
  case llvm::DS_Error:
    return 0;
  case llvm::DS_Warning:
    return 1;
  case llvm::DS_Remark:
  case llvm::DS_Note:
    return 2;
  }
  return 2;
}

enum class RemarkHeader { Dropped, Missed, Analysis, None };

// By exact kind: the floating-point-commute and aliasing analyses count as analysis remarks
// for LLVM's casts but carry no header here.
RemarkHeader HeaderOf(const llvm::DiagnosticInfo &diagnostic) {
  switch (diagnostic.getKind()) {
  case llvm::DK_OptimizationRemark:
  case llvm::DK_MachineOptimizationRemark:
    return RemarkHeader::Dropped;
  case llvm::DK_OptimizationRemarkMissed:
  case llvm::DK_MachineOptimizationRemarkMissed:
    return RemarkHeader::Missed;
  case llvm::DK_OptimizationRemarkAnalysis:
  case llvm::DK_MachineOptimizationRemarkAnalysis:
    return RemarkHeader::Analysis;
  default:
    return RemarkHeader::None;
  }
}

} // namespace

void PrintOptimizationRemark(const llvm::DiagnosticInfo *diagnostic, void *context) {
  const auto &handler = *static_cast<const RemarkHandlerContext *>(context);

  int32_t code = 0;
  std::string location;
  // Other diagnostic kinds arrive with code 0 and an empty location.
  if (const auto *own = llvm::dyn_cast<ZeltoDiagnostic>(diagnostic)) {
    code = own->getCode();
    llvm::StringRef text = own->getLocation();
    if (text.data() && !text.empty())
      location = text.str();
  }
  const int32_t severity = ClientSeverity(diagnostic->getSeverity());

  std::string message;
  const auto *remark = llvm::dyn_cast<llvm::DiagnosticInfoOptimizationBase>(diagnostic);
  if (remark) {
    switch (HeaderOf(*diagnostic)) {
    case RemarkHeader::Dropped:
      return;
    case RemarkHeader::Missed:
      message += kRemarkRule;
      message += "Remark Type: Missed Optimization\n";
      break;
    case RemarkHeader::Analysis:
      message += kRemarkRule;
      message += "Remark Type: Analysis\n";
      break;
    // Only the ruled type header is left out; the message label and the pass, remark and function
    // lines still appear.
    case RemarkHeader::None:
      break;
    }
    message += "Message:     ";
  }

  {
    // The stream appends, so the header stays in front. It must be flushed before more text is
    // added to the string directly.
    llvm::raw_string_ostream out(message);
    llvm::DiagnosticPrinterRawOStream printer(out);
    diagnostic->print(printer);
    out.flush();
  }

  if (remark) {
    message += "\nPass:        ";
    message += remark->getPassName();
    message += "\nRemark:      ";
    message += remark->getRemarkName();
    message += "\nFunction:    ";
    message += remark->getFunction().getName();
  }

  // The handler consumes every diagnostic, also without a client to hand it to.
  if (!handler.callback)
    return;
  handler.callback(handler.user, code, severity, location.data(), location.size(),
                   message.data(), message.size());
}

} // namespace zelto
