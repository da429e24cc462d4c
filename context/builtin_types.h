// The front end's built-in type codes, shared by the IR types and the debug types it asks
// for by code.
#pragma once

#include <cstdint>

namespace zelto {

enum BuiltinTypeCode : uint32_t {
  kBuiltinVoid = 0,
  kBuiltinBool = 1,   // i1
  kBuiltinBool8 = 2,  // bool stored in 8 bits
  kBuiltinBool16 = 3, // bool stored in 16 bits
  kBuiltinBool32 = 4, // bool stored in 32 bits
  kBuiltinByte = 5,   // unsigned 8 bits
  kBuiltinUShort = 6,
  kBuiltinUInt = 7,
  kBuiltinULong = 8,
  kBuiltinSByte = 9, // signed 8 bits
  kBuiltinShort = 10,
  kBuiltinInt = 11,
  kBuiltinLong = 12,
  kBuiltinFloat = 13,
  kBuiltinDouble = 14,
  kBuiltinMetadata = 15, // no debug type
  kBuiltinHalf = 16,
  kBuiltinPointer = 17, // opaque pointer of address space 0
  kBuiltinUInt128 = 18,
};

inline constexpr uint32_t kBuiltinTypeCodeCount = 19;

inline constexpr bool IsBuiltinTypeCode(uint32_t code) { return code < kBuiltinTypeCodeCount; }

} // namespace zelto
