// The module of the memory harnesses (memory_harness.c, memory_harness.cjs): copies, moves,
// sets and compares of variable and of constant lengths, built through the C interface.
#pragma once

#include "zelto.h"

#include <string>

// Every symbol starts with the prefix and an underscore: copy, move, set and cmp take the
// length as an i64, copy32 as an i32; copy_N, move_N, set_N and cmp_N have the constant
// length N of memory_lengths.def.
void BuildMemoryModule(ZeltoContext context, ZeltoModule module, const std::string &prefix);
