// The memory test module: each function makes one zelto_Memcpy, zelto_Memmove, zelto_Memset
// or zelto_Memcmp call on its arguments, unaligned (alignment 1) and not volatile.
//
//   void copy(u8 *d, const u8 *s, i64 n)      void move(u8 *d, const u8 *s, i64 n)
//   void set(u8 *d, i8 v, i64 n)              i32 cmp(const u8 *a, const u8 *b, i64 n)
//   void copy32(u8 *d, const u8 *s, i32 n)    and copy_N, move_N, set_N, cmp_N without n
#include "memory_module.h"

#include "memory_lengths.h"

#include <cstdint>
#include <initializer_list>

namespace {

enum : uint32_t { kVoid = 0, kI8 = 9, kI32 = 11, kI64 = 12, kPtr = 17 };
constexpr int kExport = 0;
#define ZM_VALUE(P, n) n,

class MemoryModuleBuilder {
public:
  MemoryModuleBuilder(ZeltoContext context, ZeltoModule module, std::string prefix)
      : module_(module), prefix_(std::move(prefix)) {
    void_ = zelto_GetBuiltinType(context, kVoid);
    i8_ = zelto_GetBuiltinType(context, kI8);
    i32_ = zelto_GetBuiltinType(context, kI32);
    i64_ = zelto_GetBuiltinType(context, kI64);
    ptr_ = zelto_GetBuiltinType(context, kPtr);
  }

  void BuildAll() {
    Build("copy", i64_, nullptr);
    Build("move", i64_, nullptr);
    Build("set", i64_, nullptr);
    Build("cmp", i64_, nullptr);
    Build("copy32", i32_, nullptr);
    for (int64_t n : {ZM_LENGTHS(ZM_VALUE, )})
      for (const char *operation : {"copy", "move", "set", "cmp"})
        Build(operation, nullptr, zelto_ConstantInt(i64_, n), std::to_string(n).c_str());
  }

private:
  // With a length type the length is the third parameter; else the constant.
  void Build(const std::string &operation, ZeltoType lengthType, ZeltoValue length,
             const char *suffix = nullptr) {
    const bool compare = operation == "cmp";
    const bool set = operation == "set";
    std::string name = prefix_ + "_" + operation + (suffix ? std::string("_") + suffix : "");
    ZeltoFunctionDeclBuilder decl =
        zelto_BeginFunction(module_, compare ? i32_ : void_, 0, name.c_str());
    for (ZeltoType parameter : {ptr_, set ? i8_ : ptr_})
      zelto_AddFunctionParameter(decl, parameter, "", false, 0, 0);
    if (lengthType)
      zelto_AddFunctionParameter(decl, lengthType, "", false, 0, 0);
    ZeltoValue function = zelto_EndFunction(decl);
    zelto_SetFunctionLinkage(function, kExport);
    ZeltoFunctionBodyBuilder body = zelto_BeginFunctionBody(function, nullptr);
    ZeltoValue first = zelto_LoadArgument(body, 0), second = zelto_LoadArgument(body, 1);
    if (lengthType)
      length = zelto_LoadArgument(body, 2);
    ZeltoValue result = nullptr;
    if (compare)
      result = zelto_Memcmp(body, first, second, length);
    else if (set)
      zelto_Memset(body, first, second, length, 1, false);
    else if (operation == "move")
      zelto_Memmove(body, first, second, length, 1, false);
    else
      zelto_Memcpy(body, first, second, length, 1, false);
    zelto_Return(body, result);
    zelto_EndFunctionBody(body);
  }

  ZeltoModule module_;
  std::string prefix_;
  ZeltoType void_, i8_, i32_, i64_, ptr_;
};

} // namespace

void BuildMemoryModule(ZeltoContext context, ZeltoModule module, const std::string &prefix) {
  MemoryModuleBuilder(context, module, prefix).BuildAll();
}
