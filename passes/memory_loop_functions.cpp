/*
 * Emits the bodies of memory functions as IR loops. A public builder passes a declaration to
 * BuildLoopFunction, which finds or creates the module's function of the same type and hands its
 * open entry block to the builder's lambda. The lambda places loops through EmitCountedLoop, which
 * ends the block it is given and returns an unterminated footer where emission goes on. Chunk loop
 * and byte loop are chained that way, the second starting at the index where the first stopped,
 * and the lambda must terminate the last footer itself.
 */
#include "passes/memory_loop_functions.h"

#include "context/function_settings.h"
#include "intrinsics/cpu_target.h"

#include <llvm/IR/BasicBlock.h>
#include <llvm/IR/DataLayout.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>

#include <algorithm>

namespace zelto {
namespace {

// The CPU codes whose functions carry a suffix; the others (auto, wasm32, wasm64) have none.
const char *MemFunctionCpuSuffix(int32_t cpu) {
  // Functions are found again by name and type alone, so the suffix keeps the codes apart. Codes
  // with an empty suffix can share one function, as MemoryChunkWidth gives 16 for all of them.
  switch (cpu) {
  case kCpuX86Sse2:
    return ".X86_SSE2";
  case kCpuX86Sse4:
    return ".X86_SSE4";
  case kCpuX64Sse2:
    return ".X64_SSE2";
  case kCpuX64Sse4:
    return ".X64_SSE4";
  case kCpuAvx:
    return ".AVX";
  case kCpuAvx2:
    return ".AVX2";
  case kCpuArmv7a:
    return ".ARMV7A_NEON32";
  case kCpuArmv8a:
    return ".ARMV8A_AARCH64";
  case kCpuArmThumb2:
    return ".THUMB2_NEON32";
  case kCpuArmv8aHalfFp:
    return ".ARMV8A_AARCH64_HALFFP";
  case kCpuArmv9a:
    return ".ARMV9A";
  default:
    return "";
  }
}

// Lengths narrower than the pointers' index width are unsigned: the loops count in the index
// width so that a GEP never reads a length of 2 GiB or more as negative.
llvm::Value *LoopLength(llvm::IRBuilder<> &ir, llvm::Function &function) {
  const llvm::DataLayout &layout = function.getParent()->getDataLayout();
  llvm::Value *length = function.getArg(2);
  unsigned bits = length->getType()->getIntegerBitWidth();
  // Takes the widest of the length and the pointers' index widths; memset's second parameter is no
  // pointer and is skipped. With 64-bit indices an i32 length of 0x80000000 becomes 2147483648,
  // where a GEP would sign-extend the i32 to -2147483648.
  for (unsigned index : {0u, 1u})
    if (auto *pointer = llvm::dyn_cast<llvm::PointerType>(function.getArg(index)->getType()))
      bits = std::max(bits, layout.getIndexSizeInBits(pointer->getAddressSpace()));
  return ir.CreateZExt(length, ir.getIntNTy(bits));
}

llvm::Value *ByteAddress(llvm::IRBuilder<> &ir, llvm::Value *pointer, llvm::Value *offset) {
  return ir.CreateInBoundsGEP(ir.getInt8Ty(), pointer, offset);
}

// One chunk (a vector of width bytes) or one byte (width 1).
llvm::Type *UnitType(llvm::IRBuilder<> &ir, uint64_t width) {
  if (width == 1)
    return ir.getInt8Ty();
  return llvm::FixedVectorType::get(ir.getInt8Ty(), static_cast<unsigned>(width));
}

void CopyUnit(llvm::IRBuilder<> &ir, llvm::Value *destination, llvm::Value *source,
              llvm::Value *offset, uint64_t width) {
  // The whole unit is loaded before any of it is stored, which memmove relies on when source and
  // destination lie less than a unit apart. Alignment 1 is needed because the pointers may start
  // anywhere.
  llvm::Value *unit =
      ir.CreateAlignedLoad(UnitType(ir, width), ByteAddress(ir, source, offset), llvm::Align(1));
  ir.CreateAlignedStore(unit, ByteAddress(ir, destination, offset), llvm::Align(1));
}

// A loop over chunks of the width from the start, then one over the remaining bytes, each
// calling the body with the index and the unit (width or 1); ends in the byte loop's footer.
llvm::BasicBlock *
EmitChunksThenBytes(llvm::BasicBlock &block, llvm::Value *length, uint64_t width,
                    llvm::function_ref<void(llvm::IRBuilder<> &, llvm::Value *, uint64_t)> body) {
  llvm::Type *type = length->getType();
  // For length 37 and width 16 the chunk loop handles 0 and 16 and leaves 32, and the byte loop
  // handles 32 to 36. Below one chunk the first loop is skipped, and a length of 0 skips both.
  CountedLoop chunks = EmitCountedLoop(
      block, llvm::ConstantInt::get(type, 0), length, llvm::ConstantInt::get(type, width),
      [&](llvm::IRBuilder<> &ir, llvm::Value *index) { body(ir, index, width); });
  CountedLoop bytes =
      EmitCountedLoop(*chunks.footer, chunks.remaining, length, llvm::ConstantInt::get(type, 1),
                      [&](llvm::IRBuilder<> &ir, llvm::Value *index) { body(ir, index, 1); });
  return bytes.footer;
}

// The shared function of the declaration's own type under its name: the existing one, or a
// new one whose body build writes, given the builder at the end of "entry" and the length.
// A new function is link-once under its name, and internal when a function of another type
// holds that name.
llvm::Function *BuildLoopFunction(
    int32_t cpu, llvm::Function &declaration, llvm::StringRef baseName,
    llvm::function_ref<void(llvm::Function &, llvm::IRBuilder<> &, llvm::Value *)> build) {
  llvm::FunctionType *type = declaration.getFunctionType();
  const std::string name = MakeMemFunctionName(cpu, baseName, type->getParamType(2));
  bool created = false;
  llvm::Function *function =
      GetOrCreateGeneratedFunction(*declaration.getParent(), name, type, created);
  if (!created)
    return function;
  // LLVM alters a name that is already taken, so a name other than the requested one shows that a
  // function of another type holds it.
  SetFunctionLinkage(*function,
                     function->getName() == name ? kLinkageOneDefinition : kLinkageInternal);
  llvm::IRBuilder<> ir(llvm::BasicBlock::Create(function->getContext(), "entry", function));
  build(*function, ir, LoopLength(ir, *function));
  return function;
}

} // namespace

uint64_t MemoryChunkWidth(int32_t cpu) { return cpu == kCpuAvx || cpu == kCpuAvx2 ? 32 : 16; }

std::string MakeMemFunctionName(int32_t cpu, llvm::StringRef baseName, llvm::Type *lengthType) {
  // For memcpy, AVX2 and an i64 length give "zelto.memcpy.inline.AVX2.i64". The width is that of
  // the declared length, not the one LoopLength widens to.
  return (baseName + MemFunctionCpuSuffix(cpu) + ".i" +
          llvm::Twine(lengthType->getIntegerBitWidth()))
      .str();
}

llvm::Function *GetOrCreateGeneratedFunction(llvm::Module &module, llvm::StringRef name,
                                             llvm::FunctionType *type, bool &created) {
  llvm::Function *existing = module.getFunction(name);
  // Types are unique within a context, so comparing the pointers compares the types. The caller
  // may add a body only when created is true.
  created = !existing || existing->getFunctionType() != type;
  if (!created)
    return existing;
  return llvm::Function::Create(type, llvm::GlobalValue::InternalLinkage,
                                module.getDataLayout().getProgramAddressSpace(), name, &module);
}

CountedLoop EmitCountedLoop(llvm::BasicBlock &preheader, llvm::Value *start, llvm::Value *limit,
                            llvm::Value *step,
                            llvm::function_ref<void(llvm::IRBuilder<> &, llvm::Value *)> body) {
  llvm::LLVMContext &context = preheader.getContext();
  llvm::Function *function = preheader.getParent();
  auto *loopBody = llvm::BasicBlock::Create(context, "loop.body", function);
  auto *footer = llvm::BasicBlock::Create(context, "loop.footer", function);

  llvm::IRBuilder<> ir(&preheader);
  // The preheader must still lack a terminator, since the branch goes at its end. Testing start +
  // step first keeps a limit smaller than one step out of the body: with start 0, step 16 and
  // limit 5, control goes straight to the footer.
  llvm::Value *first = ir.CreateAdd(start, step);
  ir.CreateCondBr(ir.CreateICmpUGE(limit, first), loopBody, footer);

  ir.SetInsertPoint(loopBody);
  llvm::PHINode *index = ir.CreatePHI(start->getType(), 2, "loop.index");
  index->addIncoming(start, &preheader);
  // Computed before the body is emitted, so it sits in loop.body and dominates the latch even when
  // the body splits the loop into several blocks.
  llvm::Value *next = ir.CreateAdd(index, step);
  body(ir, index);
  // The back edge leaves from wherever the body left the builder, and both phis must name that
  // block rather than loop.body.
  llvm::BasicBlock *latch = ir.GetInsertBlock();
  index->addIncoming(next, latch);
  // With limit 37 and step 16, next = 16 gives 32 and loops again; next = 32 gives 48 and leaves
  // with 32 remaining.
  ir.CreateCondBr(ir.CreateICmpUGE(limit, ir.CreateAdd(next, step)), loopBody, footer);

  ir.SetInsertPoint(footer);
  // Takes start when the loop was skipped and the last next otherwise. The footer is returned
  // without a terminator so that the caller can go on in it.
  llvm::PHINode *remaining = ir.CreatePHI(start->getType(), 2, "loop.remaining");
  remaining->addIncoming(start, &preheader);
  remaining->addIncoming(next, latch);
  return {footer, remaining};
}

llvm::Function *BuildMemcpyLoopFunction(int32_t cpu, llvm::Function &declaration) {
  return BuildLoopFunction(
      cpu, declaration, kMemcpyLoopBaseName,
      [&](llvm::Function &function, llvm::IRBuilder<> &ir, llvm::Value *length) {
        llvm::Value *destination = function.getArg(0), *source = function.getArg(1);
        ir.SetInsertPoint(
            EmitChunksThenBytes(*ir.GetInsertBlock(), length, MemoryChunkWidth(cpu),
                                [&](llvm::IRBuilder<> &loop, llvm::Value *index, uint64_t unit) {
                                  CopyUnit(loop, destination, source, index, unit);
                                }));
        ir.CreateRetVoid();
      });
}

llvm::Function *BuildMemsetLoopFunction(int32_t cpu, llvm::Function &declaration) {
  return BuildLoopFunction(
      cpu, declaration, kMemsetLoopBaseName,
      [&](llvm::Function &function, llvm::IRBuilder<> &ir, llvm::Value *length) {
        llvm::Value *destination = function.getArg(0), *value = function.getArg(1);
        ir.SetInsertPoint(EmitChunksThenBytes(
            *ir.GetInsertBlock(), length, MemoryChunkWidth(cpu),
            [&](llvm::IRBuilder<> &loop, llvm::Value *index, uint64_t unit) {
              // A chunk store needs a vector with the byte in every lane; the byte loop stores the
              // value itself.
              llvm::Value *stored =
                  unit == 1 ? value : loop.CreateVectorSplat(static_cast<unsigned>(unit), value);
              loop.CreateAlignedStore(stored, ByteAddress(loop, destination, index),
                                      llvm::Align(1));
            }));
        ir.CreateRetVoid();
      });
}

llvm::Function *BuildMemmoveLoopFunction(int32_t cpu, llvm::Function &declaration) {
  return BuildLoopFunction(
      cpu, declaration, kMemmoveLoopBaseName,
      [&](llvm::Function &function, llvm::IRBuilder<> &ir, llvm::Value *length) {
        const uint64_t width = MemoryChunkWidth(cpu);
        llvm::LLVMContext &context = function.getContext();
        auto *forward = llvm::BasicBlock::Create(context, "forward", &function);
        auto *backward = llvm::BasicBlock::Create(context, "backward", &function);
        llvm::Value *destination = function.getArg(0), *source = function.getArg(1);
        // A destination below the source is copied upwards, any other downwards, so that source
        // bytes are read before they are overwritten. Both sides become i64 because pointers of
        // different address spaces have types that cannot be compared directly.
        llvm::Value *below = ir.CreateICmpULT(ir.CreatePtrToInt(destination, ir.getInt64Ty()),
                                              ir.CreatePtrToInt(source, ir.getInt64Ty()));
        ir.CreateCondBr(below, forward, backward);

        ir.SetInsertPoint(
            EmitChunksThenBytes(*forward, length, width,
                                [&](llvm::IRBuilder<> &loop, llvm::Value *index, uint64_t unit) {
                                  CopyUnit(loop, destination, source, index, unit);
                                }));
        ir.CreateRetVoid();

        // From the end: the unit at (length - i) - unit.
        ir.SetInsertPoint(EmitChunksThenBytes(
            *backward, length, width,
            [&](llvm::IRBuilder<> &loop, llvm::Value *index, uint64_t unit) {
              // For length 20 and width 16 the chunk goes to offset 4 and the bytes to 3, 2, 1 and
              // 0. With the destination 4 bytes above the source, an upward chunk would overwrite
              // source bytes 16 to 19 before they are read.
              llvm::Value *offset = loop.CreateSub(loop.CreateSub(length, index),
                                                   llvm::ConstantInt::get(length->getType(), unit));
              CopyUnit(loop, destination, source, offset, unit);
            }));
        ir.CreateRetVoid();
      });
}

llvm::Function *BuildMemcmpFunction(int32_t cpu, llvm::Function &declaration) {
  return BuildLoopFunction(
      cpu, declaration, kMemcmpLoopBaseName,
      [&](llvm::Function &function, llvm::IRBuilder<> &ir, llvm::Value *length) {
        llvm::LLVMContext &context = function.getContext();
        auto *noMatch = llvm::BasicBlock::Create(context, "no.match", &function);
        llvm::Value *a = function.getArg(0), *b = function.getArg(1);
        llvm::BasicBlock *entry = ir.GetInsertBlock();
        ir.SetInsertPoint(noMatch);
        // Where a difference was seen: the scan of single bytes starts there.
        llvm::PHINode *differs = ir.CreatePHI(length->getType(), 2);

        ir.SetInsertPoint(EmitChunksThenBytes(
            *entry, length, MemoryChunkWidth(cpu),
            [&](llvm::IRBuilder<> &loop, llvm::Value *index, uint64_t unit) {
              // Runs once for each of the two loops, giving the phi one entry per edge. The block
              // must be recorded before the builder moves to loop.continue, as the branch to
              // no.match leaves from here.
              differs->addIncoming(index, loop.GetInsertBlock());
              llvm::Type *unitType = UnitType(loop, unit);
              llvm::Value *x =
                  loop.CreateAlignedLoad(unitType, ByteAddress(loop, a, index), llvm::Align(1));
              llvm::Value *y =
                  loop.CreateAlignedLoad(unitType, ByteAddress(loop, b, index), llvm::Align(1));
              llvm::Value *notEqual = loop.CreateICmpNE(x, y);
              if (unit > 1)
                notEqual = OrReduceMask(loop, notEqual);
              auto *next = llvm::BasicBlock::Create(context, "loop.continue", &function);
              loop.CreateCondBr(notEqual, noMatch, next);
              loop.SetInsertPoint(next);
            }));
        // Reached when no unit differed, a length of 0 included.
        ir.CreateRet(ir.getInt32(0));

        // Looks again byte by byte from the start of the differing unit, as a chunk comparison
        // does not tell which byte differs. After an exit from the byte loop, the first byte
        // checked is the one.
        CountedLoop scan = EmitCountedLoop(
            *noMatch, differs, length, llvm::ConstantInt::get(length->getType(), 1),
            [&](llvm::IRBuilder<> &loop, llvm::Value *index) {
              llvm::Value *x = loop.CreateAlignedLoad(loop.getInt8Ty(), ByteAddress(loop, a, index),
                                                      llvm::Align(1));
              llvm::Value *y = loop.CreateAlignedLoad(loop.getInt8Ty(), ByteAddress(loop, b, index),
                                                      llvm::Align(1));
              auto *found = llvm::BasicBlock::Create(context, "loop.break", &function);
              auto *next = llvm::BasicBlock::Create(context, "loop.continue", &function);
              loop.CreateCondBr(loop.CreateICmpNE(x, y), found, next);
              loop.SetInsertPoint(found);
              // -1 when x < y, else 1.
              llvm::Value *below = loop.CreateSExt(loop.CreateICmpULT(x, y), loop.getInt32Ty());
              // The sign extension gives -1 or 0: -1 shifted is -2, plus 1 is -1, and 0 shifted
              // plus 1 is 1.
              loop.CreateRet(loop.CreateAdd(loop.CreateShl(below, 1), loop.getInt32(1)));
              loop.SetInsertPoint(next);
            });
        ir.SetInsertPoint(scan.footer);
        // The scan starts at a unit known to differ, so it returns before it runs out; the footer
        // still needs a terminator.
        ir.CreateUnreachable();
      });
}

} // namespace zelto
