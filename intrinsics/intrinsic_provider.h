// The intrinsic provider: the ordered operations that may give a declaration a body.
#pragma once

#include "intrinsics/arm_neon_lookup.h"
#include "intrinsics/intrinsic_bodies.h"
#include "intrinsics/math_bodies.h"
#include "intrinsics/sleef_lookup.h"

#include <array>
#include <cstddef>

namespace llvm {
class Function;
} // namespace llvm

namespace zelto {
struct TargetMachineRecord;

// Gives the declaration a body and answers true, or leaves it alone and answers false.
// finalising is set when module finalisation asks, clear when the optimisation pipeline does.
using IntrinsicProviderOperation = bool (*)(llvm::Function &declaration,
                                            const TargetMachineRecord &record,
                                            bool finalising);

// Slots in the order they are asked.
enum IntrinsicProviderSlot : size_t {
  kImplementMathFunctionSlot = 0,
  kImplementIntrinsicFunctionSlot = 1,
  kLookupSleefFunctionSlot = 2,
  kLookupArmNeonFunctionSlot = 3,
  kIntrinsicProviderSlotCount = 4,
};

struct IntrinsicProvider {
  // A null slot is an operation that does not exist yet; it is skipped.
  std::array<IntrinsicProviderOperation, kIntrinsicProviderSlotCount> operations{};
};

// The system's provider. Each slot is filled when its operation is built.
inline constexpr IntrinsicProvider kIntrinsicProvider{{
    /*kImplementMathFunctionSlot=*/ImplementMathFunction,
    /*kImplementIntrinsicFunctionSlot=*/ImplementIntrinsicFunction,
    /*kLookupSleefFunctionSlot=*/LookupSleefFunction,
    /*kLookupArmNeonFunctionSlot=*/LookupArmNeonFunction,
}};

// Asks the first slotCount operations in slot order; true as soon as one gave a body.
inline bool OfferToIntrinsicProvider(const IntrinsicProvider &provider,
                                     llvm::Function &declaration,
                                     const TargetMachineRecord &record, bool finalising,
                                     size_t slotCount = kIntrinsicProviderSlotCount) {
  for (size_t slot = 0; slot < slotCount && slot < provider.operations.size(); ++slot) {
    IntrinsicProviderOperation operation = provider.operations[slot];
    if (operation && operation(declaration, record, finalising))
      return true;
  }
  return false;
}

} // namespace zelto
