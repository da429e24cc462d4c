// Whether a pointer made in a function may become reachable other than through its own uses:
// the escape test shared by the stack and returned-pointer alias analyses.
#pragma once

namespace llvm {
class Value;
} // namespace llvm

namespace zelto {

// Loads through the pointer, stores through it and address computations that do not escape
// keep it; a call keeps it only where it captures nothing of that argument (neither through
// memory nor through its return value). Everything else (stores of the pointer, returns,
// phis, selects, comparisons, operand bundles, other casts and instructions) escapes it.
bool MayEscape(const llvm::Value &pointer);

} // namespace zelto
