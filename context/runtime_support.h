// Runtime support written into client modules: the per-thread save area of the callee-saved
// XMM registers around exported entries, the abort trampoline that restores them, and the
// registration of the module's exception-frame data.
//
// The runtime defines the thread accessor and the abort and registration pointers; the code
// generated here only reads and writes the globals named below.
#pragma once

#include <llvm/ADT/ArrayRef.h>

namespace llvm {
class Module;
} // namespace llvm

namespace zelto {

struct FunctionBodyBuilder;

// Holds a ptr () function that returns the address of the calling thread's slot, which
// holds the most recently pushed context record.
inline constexpr const char kThreadSlotAccessorName[] = "zelto.pForSetTLS";
// Holds the runtime's abort function, void (i64, i64).
inline constexpr const char kAbortPointerName[] = "zelto_abort_Ptr";
// Holds the abort function that the trampoline calls after restoring the registers.
inline constexpr const char kTrampolineTargetPointerName[] = "zelto_abort_trampoline_Ptr";
inline constexpr const char kAbortTrampolineName[] = "zelto_Abort_Trampoline";
// Holds the runtime's frame-registration function, void (ptr, ptr), or null.
inline constexpr const char kRegisterFramePointerName[] = "zelto_register_frame_info_Ptr";
inline constexpr const char kFrameDataBeginName[] = "__EH_FRAME_BEGIN__";
inline constexpr const char kFrameRegistrationBufferName[] = "zelto_register_frame_info_buf";

// The context record: the previous record at offset 0, xmm6 + k at 16 + 16 k.
inline constexpr const char kContextRecordName[] = "contextHead";
inline constexpr unsigned kContextRecordSize = 176;
inline constexpr unsigned kContextRecordAlignment = 32;

// Pushes a record holding xmm6 to xmm15 onto the thread's list, at the builder's position.
void EmitSafeAbortContextPush(FunctionBodyBuilder &builder);
// Makes the previous record the thread's list head again.
void EmitSafeAbortContextPop(FunctionBodyBuilder &builder);

// When one of the modules uses the abort pointer: defines the trampoline in the builder's
// module and, at the builder's position, puts it in front of the current abort function.
void EmitAbortTrampoline(FunctionBodyBuilder &builder, llvm::ArrayRef<llvm::Module *> modules);

// At the builder's position: hands the module's exception-frame data to the runtime's
// registration function when the runtime has set one; the builder continues after it.
void EmitRegisterFrameInfo(llvm::Module &module, FunctionBodyBuilder &builder);

} // namespace zelto
