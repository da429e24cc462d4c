// The front end's type and variable names in the "::"-qualified form debuggers show.
#pragma once

#include <llvm/ADT/StringRef.h>

#include <string>

namespace zelto {

// "." and "/" become "::"; a backtick and the generic arity digits after it are dropped.
std::string QualifyDebugName(llvm::StringRef name);
// Drops the compiler-generated "<>c__DisplayClass_" marker, then qualifies the name.
std::string CleanDebugName(llvm::StringRef name);

} // namespace zelto
