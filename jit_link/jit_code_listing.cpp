/*
 * Turns machine code already loaded in this process back into text, reading it from where the
 * engine placed it. ListJitCode creates one disassembler for the process's target triple and takes
 * the recorded functions in order, and ListInstructions sends their instructions to the log
 * callback line by line. The callback must not be null.
 */
#include "jit_link/jit_code_listing.h"

#include <llvm-c/Disassembler.h>
#include <llvm/Support/Format.h>
#include <llvm/Support/TargetSelect.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/TargetParser/Host.h>

#include <string>

namespace zelto {

namespace {
// The start-up registers no disassemblers; the listing needs the host's own. Registering
// again is harmless.
void RegisterHostDisassembler() {
#if defined(__x86_64__) || defined(__i386__)
  LLVMInitializeX86Disassembler();
#elif defined(__aarch64__)
  LLVMInitializeAArch64Disassembler();
#elif defined(__arm__)
  LLVMInitializeARMDisassembler();
#endif
}

void ListInstructions(LLVMDisasmContextRef disassembler, const JitLoadedFunction &function,
                      JitLogCallback log) {
  // Address 0 means that no load address is known: the function keeps its header but no code is
  // read.
  if (!function.address)
    return;
  auto *bytes = reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(function.address));
  char text[255];
  std::string line;
  for (uint64_t offset = 0; offset < function.size;) {
    // The offset is also passed as the program counter, so the disassembler sees the function as
    // starting at 0.
    size_t length = LLVMDisasmInstruction(disassembler, bytes + offset, function.size - offset,
                                          offset, text, sizeof(text));
    line.clear();
    llvm::raw_string_ostream out(line);
    if (length == 0) {
      // Undecodable: one byte at a time, so the listing always ends.
      out << "\t.byte\t" << llvm::format_hex(bytes[offset], 4);
      length = 1;
    } else {
      out << text;
    }
    out << "\n";
    // The buffer is reused for the next instruction, so a callback that keeps the text must copy
    // it.
    log(line.c_str());
    offset += length;
  }
}
} // namespace

void ListJitCode(const std::vector<JitLoadedFunction> &functions, uint64_t mainAddress,
                 JitLogCallback log) {
  RegisterHostDisassembler();
  const std::string triple = llvm::sys::getProcessTriple();
  LLVMDisasmContextRef disassembler =
      LLVMCreateDisasm(triple.c_str(), nullptr, 0, nullptr, nullptr);
  if (!disassembler)
    return;
  for (const JitLoadedFunction &function : functions) {
    std::string header = "function " + function.name + ":";
    // The test for 0 keeps a missing main address from matching functions whose own address is
    // unknown.
    if (mainAddress && function.address == mainAddress)
      header += " (main)";
    header += "\n";
    log(header.c_str());
    ListInstructions(disassembler, function, log);
  }
  LLVMDisasmDispose(disassembler);
}

} // namespace zelto
