// A structural check of a bitcode buffer before LLVM's reader sees it: the reader trusts
// what the bitstream declares, so declarations that cannot be true of the buffer are refused
// here, where checking them is cheap and exact.
#pragma once

#include <llvm/ADT/StringRef.h>

#include <string>

namespace zelto {
// Empty when the buffer may go to LLVM's reader; else why not (the text for the client).
std::string ScreenBitcode(llvm::StringRef bytes);
} // namespace zelto
