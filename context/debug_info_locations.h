// The source location of the instructions a body builder emits, and the subprogram of the
// function it builds.
#pragma once

namespace llvm {
class DIScope;
} // namespace llvm

namespace zelto {

struct FunctionBodyBuilder;

// Gives the builder's function the scope's subprogram when it has none yet; then, for a
// non-null scope, emits from here on at (line, column 0) of the scope.
void SetCurrentDebugLocation(FunctionBodyBuilder &builder, llvm::DIScope *scope, unsigned line);

} // namespace zelto
