// The SLEEF lookup: a math declaration gets a body that calls the best-fitting routine of the
// shared module, cloned into the declaration's module once.
#pragma once

#include <llvm/ADT/StringRef.h>

#include <cstdint>
#include <string>
#include <vector>

namespace llvm {
class Function;
class Type;
} // namespace llvm

namespace zelto {

struct TargetMachineRecord;

// Codes the lookup declines while finalising (they are served when the optimisation pipeline
// asks), codes of routines without an accuracy class, and the further codes it serves.
bool IsSleefDeclinedWhileFinalising(uint32_t code);
bool IsSleefUnsuffixed(uint32_t code);
bool IsSleefServed(uint32_t code);

// The operation name and code a declaration asks the lookup for: from the LLVM math
// intrinsics it covers, the plain name "ldexpf", or an intrinsic name of a served code. False
// when the declaration is none of these.
bool IdentifySleefOperation(const llvm::Function &declaration, std::string &operation,
                            uint32_t &code);

struct SleefCandidateRequest {
  llvm::StringRef operation;
  uint32_t code = 0;
  llvm::Type *firstParameter = nullptr;
  int32_t platform = 0;
  int32_t cpu = 0;
  int32_t floatPrecision = 0;
  int32_t floatMode = 0;
};

// Every routine name the lookup tries for the request, in order: the fast routines first
// when the precision and mode ask for them, then each accuracy class, instruction set and
// type suffix. Empty when the first parameter takes no suffix (half precision is declined
// before this).
std::vector<std::string> BuildSleefCandidateNames(const SleefCandidateRequest &request);

// The provider's slot: true when the declaration got a wrapper body; a served declaration
// for which no candidate exists is a fatal error that lists every name tried.
bool LookupSleefFunction(llvm::Function &declaration, const TargetMachineRecord &record,
                         bool finalising);

// The parts of a wrapper body (sleef_wrapper.cpp). CanWrapSleefRoutine answers whether a
// routine of that type can serve the declaration; WriteSleefWrapper writes the body.
bool CanWrapSleefRoutine(const llvm::Function &declaration, uint32_t code,
                         const llvm::Function &routine);
void WriteSleefWrapper(llvm::Function &declaration, uint32_t code, llvm::Function &clone);

} // namespace zelto
