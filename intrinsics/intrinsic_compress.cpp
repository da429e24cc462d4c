// compress: the lanes of a four-lane vector that the mask selects, stored one after another
// at the destination; the result is how many were stored. On the SSE4 and AVX codes a byte
// shuffle packs them from a table row, elsewhere each lane is tested and stored in turn.
#include "intrinsics/intrinsic_bodies.h"

#include "context/conversions.h"
#include "context/function_bodies.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/IntrinsicsX86.h>
#include <llvm/IR/Module.h>

#include <cstdint>

namespace zelto {
namespace {

// Both names are looked up in the module before a table is made, so all compress bodies in one
// module share one pair of tables.
constexpr const char kShuffleTableName[] = "zelto.compress.shuffle_mask_array";
constexpr const char kCountTableName[] = "zelto.compress.popcount_array";
constexpr unsigned kLanes = 4;
constexpr unsigned kRows = 16;
constexpr uint8_t kZeroByte = 0x80; // a byte shuffle writes zero for this index

// Codes left out here take the lane by lane path. A code may be listed only if its target has
// SSSE3, since the packing uses pshufb.
bool PacksWithByteShuffle(int cpu) { return cpu == 2 || cpu == 4 || cpu == 5 || cpu == 6; }

// Row i packs the lanes whose bit in i is clear (bit k set: lane k is not selected).
llvm::Constant *ShuffleTableContents(llvm::LLVMContext &context) {
  llvm::SmallVector<llvm::Constant *, kRows> rows;
  for (unsigned row = 0; row < kRows; ++row) {
    // Row 5 (binary 0101) leaves out lanes 0 and 2, so it holds bytes 4 to 7 and 12 to 15 and then
    // eight zero markers. Row 0 is the identity and row 15 is all markers.
    llvm::SmallVector<uint8_t, 16> bytes;
    for (unsigned lane = 0; lane < kLanes; ++lane)
      if (!(row & (1u << lane)))
        for (unsigned byte = 0; byte < 4; ++byte)
          bytes.push_back(static_cast<uint8_t>(4 * lane + byte));
    bytes.resize(16, kZeroByte);
    rows.push_back(llvm::ConstantDataVector::get(context, bytes));
  }
  return llvm::ConstantArray::get(
      llvm::ArrayType::get(llvm::FixedVectorType::get(llvm::Type::getInt8Ty(context), 16), kRows),
      rows);
}

// Entry i is the number of selected lanes: the clear bits among bits 0 to 3 of i.
llvm::Constant *CountTableContents(llvm::LLVMContext &context) {
  llvm::SmallVector<uint8_t, kRows> counts;
  for (unsigned row = 0; row < kRows; ++row)
    counts.push_back(static_cast<uint8_t>(kLanes - __builtin_popcount(row)));
  return llvm::ConstantDataArray::get(context, counts);
}

// The module's table of that name, made on first use; its contents are set again each time.
llvm::GlobalVariable *GetTable(llvm::Module &module, llvm::StringRef name, llvm::Constant *contents) {
  // The lookup skips internal globals unless told otherwise, and the table becomes internal below.
  llvm::GlobalVariable *table = module.getGlobalVariable(name, /*AllowInternal=*/true);
  if (!table)
    table = llvm::cast<llvm::GlobalVariable>(module.getOrInsertGlobal(name, contents->getType()));
  // getOrInsertGlobal makes an external declaration. Internal linkage and the initializer must
  // both be set, as an internal global without contents fails LLVM's verifier.
  table->setLinkage(llvm::GlobalValue::InternalLinkage);
  table->setDSOLocal(true);
  table->setInitializer(contents);
  return table;
}

uint32_t TableAlignment(const llvm::GlobalVariable &table) {
  return table.getAlign() ? static_cast<uint32_t>(table.getAlign()->value()) : 0;
}

// With lanes 0 and 2 selected, the index is binary 1010 = 10, row 10 moves bytes 0 to 3 and 8 to
// 11 to the front, the count is 2 and the store mask is {1, 1, 0, 0}.
llvm::Value *CompressWithByteShuffle(FunctionBodyBuilder &builder, llvm::Value *a,
                                     llvm::Value *destination, llvm::Value *selected) {
  llvm::IRBuilderBase &ir = builder.ir;
  llvm::Module &module = *builder.module();
  llvm::LLVMContext &context = ir.getContext();
  llvm::Type *i32 = ir.getInt32Ty();
  auto *lanesOfI32 = llvm::FixedVectorType::get(i32, kLanes);
  auto *bytesType = llvm::FixedVectorType::get(ir.getInt8Ty(), 16);

  // Sign extension turns each i1 into 0 or -1, which puts the flag in the sign bit that movmskps
  // collects. The result is at most 15, so it stays inside both tables.
  llvm::Value *notSelected = ir.CreateSExt(ir.CreateNot(selected), lanesOfI32);
  llvm::Value *index = ir.CreateIntrinsic(
      llvm::Intrinsic::x86_sse_movmsk_ps, {},
      {ir.CreateBitCast(notSelected, llvm::FixedVectorType::get(ir.getFloatTy(), kLanes))});

  llvm::GlobalVariable *shuffles = GetTable(module, kShuffleTableName, ShuffleTableContents(context));
  llvm::GlobalVariable *counts = GetTable(module, kCountTableName, CountTableContents(context));
  llvm::Value *zero = ir.getInt32(0);
  llvm::Value *row = ir.CreateAlignedLoad(
      bytesType, ir.CreateInBoundsGEP(shuffles->getValueType(), shuffles, {zero, index}),
      TableAlignment(*shuffles) ? llvm::MaybeAlign(TableAlignment(*shuffles))
                                : llvm::MaybeAlign(module.getDataLayout().getABITypeAlign(bytesType)));
  llvm::Value *packed = ir.CreateIntrinsic(llvm::Intrinsic::x86_ssse3_pshuf_b_128, {},
                                           {ir.CreateBitCast(a, bytesType), row});
  llvm::Value *count = ir.CreateZExt(
      ir.CreateAlignedLoad(ir.getInt8Ty(),
                           ir.CreateInBoundsGEP(counts->getValueType(), counts, {zero, index}),
                           llvm::MaybeAlign(1)),
      i32);

  // Only the packed lanes are written: lane k when k < count.
  static const uint32_t kLaneIndices[kLanes] = {0, 1, 2, 3};
  llvm::Value *written = ir.CreateICmpULT(llvm::ConstantDataVector::get(context, kLaneIndices),
                                          ir.CreateVectorSplat(kLanes, count));
  // Alignment 1 because the destination can be any element address, for instance one moved on by
  // an earlier count. The zeroed tail is masked off, so memory after the last packed lane keeps
  // its contents.
  ir.CreateMaskedStore(ir.CreateBitCast(packed, a->getType()), destination, llvm::Align(1), written);
  return count;
}

// Each selected lane is stored through a pointer that moves on only after a store, which keeps the
// output without gaps. Pointer and count live in local variables because every later test block is
// reached both from a store and from a skipped lane.
llvm::Value *CompressLaneByLane(FunctionBodyBuilder &builder, llvm::Value *a,
                                llvm::Value *destination, llvm::Value *selected) {
  llvm::IRBuilderBase &ir = builder.ir;
  llvm::Type *element = llvm::cast<llvm::FixedVectorType>(a->getType())->getElementType();
  llvm::Type *i32 = ir.getInt32Ty();
  llvm::AllocaInst *pointer = CreateLocalVariable(builder, destination->getType(), "ptr", 0);
  llvm::AllocaInst *count = CreateLocalVariable(builder, i32, "popcount", 0);
  StoreLocal(builder, *pointer, destination);
  StoreLocal(builder, *count, ir.getInt32(0));

  llvm::BasicBlock *store[kLanes], *test[kLanes];
  store[0] = CreateLabel(builder, "c0");
  for (unsigned lane = 1; lane < kLanes; ++lane) {
    test[lane] = CreateLabel(builder, "ic" + std::to_string(lane));
    store[lane] = CreateLabel(builder, "c" + std::to_string(lane));
  }
  llvm::BasicBlock *end = CreateLabel(builder, "endc");
  auto next = [&](unsigned lane) { return lane + 1 < kLanes ? test[lane + 1] : end; };

  // The typed zero picks the integer overload; a bare 0 could also convert to a null Value
  // pointer.
  EmitGotoIfElse(builder, ir.CreateExtractElement(selected, uint64_t{0}), *store[0], *next(0));
  for (unsigned lane = 0; lane < kLanes; ++lane) {
    if (lane > 0) {
      EmitLabel(builder, *test[lane]);
      EmitGotoIfElse(builder, ir.CreateExtractElement(selected, lane), *store[lane], *next(lane));
    }
    EmitLabel(builder, *store[lane]);
    llvm::Value *at = LoadLocal(builder, *pointer);
    ir.CreateAlignedStore(ir.CreateExtractElement(a, lane), at, llvm::MaybeAlign(1));
    // The step is one element, 4 bytes for the 32-bit lanes that EmitCompress lets through.
    StoreLocal(builder, *pointer, ir.CreateGEP(element, at, ir.getInt32(1)));
    StoreLocal(builder, *count, ir.CreateAdd(LoadLocal(builder, *count), ir.getInt32(1)));
    EmitGoto(builder, *next(lane));
  }
  EmitLabel(builder, *end);
  return LoadLocal(builder, *count);
}

} // namespace

// Answers null for operands that do not fit, before any instruction is emitted. Lanes must be 32
// bits wide, integer or float, because the shuffle rows move groups of four bytes.
llvm::Value *EmitCompress(FunctionBodyBuilder &builder, llvm::Value *a, llvm::Value *destination,
                          llvm::Value *mask, int cpu) {
  auto *vector = llvm::dyn_cast<llvm::FixedVectorType>(a->getType());
  auto *maskVector = llvm::dyn_cast<llvm::FixedVectorType>(mask->getType());
  if (!vector || vector->getNumElements() != kLanes || vector->getScalarSizeInBits() != 32 ||
      !maskVector || maskVector->getNumElements() != kLanes ||
      !destination->getType()->isPointerTy())
    return nullptr;
  // Both paths need one i1 per lane: one inverts and widens it, the other branches on it.
  llvm::Value *selected = EmitConvertToBool1(builder, mask);
  return PacksWithByteShuffle(cpu) ? CompressWithByteShuffle(builder, a, destination, selected)
                                   : CompressLaneByLane(builder, a, destination, selected);
}

} // namespace zelto
