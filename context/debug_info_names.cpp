/*
 * Rewrites names by plain text substitution, separators first and arity marks second.
 */
#include "context/debug_info_names.h"

#include <cctype>

namespace zelto {

namespace {

// The search resumes behind the inserted text, so a replacement is never searched again.
void ReplaceAll(std::string &text, llvm::StringRef from, llvm::StringRef to) {
  for (size_t at = text.find(from.data(), 0, from.size()); at != std::string::npos;
       at = text.find(from.data(), at + to.size(), from.size()))
    text.replace(at, from.size(), to.data(), to.size());
}

} // namespace

// For example, A.B`2/C becomes A::B`2::C after both replacements, and the scan then leaves
// A::B::C.
std::string QualifyDebugName(llvm::StringRef name) {
  std::string qualified = name.str();
  ReplaceAll(qualified, ".", "::");
  ReplaceAll(qualified, "/", "::");
  std::string result;
  result.reserve(qualified.size());
  for (size_t at = 0; at < qualified.size(); ++at) {
    if (qualified[at] != '`') {
      result.push_back(qualified[at]);
      continue;
    }
    // The cast matters: isdigit is undefined for negative char values, which non-ASCII bytes can
    // be.
    while (at + 1 < qualified.size() && std::isdigit(static_cast<unsigned char>(qualified[at + 1])))
      ++at;
  }
  return result;
}

std::string CleanDebugName(llvm::StringRef name) {
  std::string cleaned = name.str();
  ReplaceAll(cleaned, "<>c__DisplayClass_", "");
  return QualifyDebugName(cleaned);
}

} // namespace zelto
