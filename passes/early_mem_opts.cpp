/*
 * Rewrites accesses to aggregates above a size threshold so that they no longer travel as whole
 * values, and moves fixed-size allocas into the entry block. One walk over the function hands each
 * alloca, store and extractvalue to its rule: hoisting, turning a load-store pair or a stored
 * constant into memmove, or loading a single field. The last two read the source later than the
 * original load did, so they first scan the instructions between for anything that might change
 * it. Alias and cycle results are fetched on first need, and the counter that numbers new globals
 * belongs to the caller.
 */
#include "passes/early_mem_opts.h"

#include <llvm/Analysis/AliasAnalysis.h>
#include <llvm/Analysis/CycleAnalysis.h>
#include <llvm/Analysis/MemoryLocation.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DataLayout.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/IntrinsicInst.h>
#include <llvm/IR/Module.h>
#include <llvm/TargetParser/Triple.h>

#include <algorithm>
#include <string>

namespace zelto {
namespace {

// WebAssembly copies constants of this size and more in chunks of at most this size minus 1.
constexpr uint64_t kWasmSplitSize = 65529;
// 65528 is 8 * 8191, so a full chunk holds a whole number of elements of 1, 2, 4 or 8 bytes.
constexpr uint64_t kWasmChunkSize = 65528;

// LLVM models these markers as writing memory, so both scans test for them before asking
// mayWriteToMemory; otherwise a marker of an unrelated object would block the rewrite.
bool IsLifetimeMarker(const llvm::Instruction &instruction) {
  auto *intrinsic = llvm::dyn_cast<llvm::IntrinsicInst>(&instruction);
  return intrinsic && intrinsic->isLifetimeStartOrEnd();
}

// The memory intrinsics whose one write goes to their first argument.
bool IsCopyOrFill(const llvm::CallInst &call) {
  // For these, checking argument 0 against the addresses involved is enough. Other calls that may
  // write make sourceUnchangedUntil give up.
  auto *intrinsic = llvm::dyn_cast<llvm::IntrinsicInst>(&call);
  if (!intrinsic)
    return false;
  switch (intrinsic->getIntrinsicID()) {
  case llvm::Intrinsic::memcpy:
  case llvm::Intrinsic::memcpy_inline:
  case llvm::Intrinsic::memmove:
  case llvm::Intrinsic::memset:
  case llvm::Intrinsic::memset_inline:
    return true;
  default:
    return false;
  }
}

// Unknown in size and open to both sides of the pointer, so a no-alias answer holds for whatever
// offset is accessed. Two separate fields of one object do not pass as distinct.
llvm::MemoryLocation Anywhere(const llvm::Value *pointer) {
  return llvm::MemoryLocation::getBeforeOrAfter(pointer);
}

// Serves one function and one walk; the cached analysis pointers and the changed flag belong to
// that walk.
class EarlyMemOptsRun {
public:
  EarlyMemOptsRun(llvm::Function &function, llvm::FunctionAnalysisManager &analyses,
                  uint32_t &globalCounter, uint32_t sizeThreshold)
      : function(function), analyses(analyses), module(*function.getParent()),
        layout(module.getDataLayout()), globalCounter(globalCounter), sizeThreshold(sizeThreshold),
        wasm(module.getTargetTriple().isWasm()) {}

  bool run() {
    for (llvm::BasicBlock &block : function) {
      // The iterator moves on before a rule runs, since the rule may erase the instruction or move
      // it to another block. Loads that get erased stand earlier in the block, so the saved
      // position stays valid.
      for (auto next = block.begin(); next != block.end();) {
        llvm::Instruction &instruction = *next++;
        if (auto *alloca = llvm::dyn_cast<llvm::AllocaInst>(&instruction))
          moveToEntry(*alloca);
        else if (auto *store = llvm::dyn_cast<llvm::StoreInst>(&instruction))
          rewriteStore(*store);
        else if (auto *extract = llvm::dyn_cast<llvm::ExtractValueInst>(&instruction))
          rewriteExtract(*extract);
      }
    }
    return changed;
  }

private:
  // Fetched at the first question, so a function without a candidate does not pay for alias
  // analysis; the cycle information below works the same way.
  llvm::AAResults &aliases() {
    if (!aliasResults)
      aliasResults = &analyses.getResult<llvm::AAManager>(function);
    return *aliasResults;
  }
  llvm::CycleInfo &cycles() {
    if (!cycleInfo)
      cycleInfo = &analyses.getResult<llvm::CycleAnalysis>(function);
    return *cycleInfo;
  }

  // The size in bytes of an aggregate above the threshold; 0 for anything else.
  uint64_t largeAggregateSize(llvm::Type *type) const {
    if (!type->isStructTy() && !type->isArrayTy())
      return 0;
    llvm::TypeSize bits = layout.getTypeSizeInBits(type);
    if (bits.isScalable())
      return 0;
    // Rounds up to whole bytes. With a threshold of 32, an array of eight i32 is 256 bits or 32
    // bytes and gives 0, while one of nine gives 36.
    uint64_t bytes = (bits.getFixedValue() + 7) / 8;
    return bytes > sizeThreshold ? bytes : 0;
  }

  // A lifetime marker of the source object between the load and the point where the copy
  // would read it ends or restarts its contents.
  bool marksSource(const llvm::Instruction &marker, const llvm::LoadInst &load) {
    const auto &call = llvm::cast<llvm::CallBase>(marker);
    // The object is the marker's last argument, whether or not a size stands before it.
    const llvm::Value *object = call.getArgOperand(call.arg_size() - 1);
    // An answer of may-alias counts as the source, so doubt prevents the rewrite.
    return !aliases().isNoAlias(Anywhere(object), Anywhere(load.getPointerOperand()));
  }

  // Rule A. A block in a cycle (reducible or not) allocates anew on every pass through it,
  // which one entry-block object would not.
  void moveToEntry(llvm::AllocaInst &alloca) {
    llvm::BasicBlock *block = alloca.getParent();
    llvm::BasicBlock &entry = function.getEntryBlock();
    // A size computed in the function might not be available yet in the entry block, so it has to
    // be a constant.
    if (!llvm::isa<llvm::Constant>(alloca.getArraySize()) || block == &entry)
      return;
    if (cycles().getCycle(block))
      return;
    // After the phis and any exception-handling pad.
    llvm::IRBuilder<> builder(&*block->getFirstInsertionPt());
    // Marks the old block as the place where the object's life begins. This must come before the
    // move: if the alloca is itself the insertion point, moving it first would take the marker to
    // the entry block as well. The move then puts the alloca ahead of its marker.
    builder.CreateLifetimeStart(&alloca);
    alloca.moveBefore(entry.getFirstNonPHIIt());
    changed = true;
  }

  // Between the load and the store only lifetime markers of other objects, instructions that
  // write no memory, and stores and memory intrinsics into memory that neither the load's nor
  // the store's address reaches.
  bool sourceUnchangedUntil(const llvm::LoadInst &load, const llvm::StoreInst &store) {
    // The load must come before the store in the same block, which rewriteStore checks; the walk
    // has no other end than the store.
    for (const llvm::Instruction *between = load.getNextNode(); between != &store;
         between = between->getNextNode()) {
      if (IsLifetimeMarker(*between)) {
        if (marksSource(*between, load))
          return false;
        continue;
      }
      if (!between->mayWriteToMemory())
        continue;
      // Set for a store or a memory intrinsic; any other instruction that may write has an unknown
      // target and ends the attempt.
      const llvm::Value *destination = nullptr;
      if (auto *otherStore = llvm::dyn_cast<llvm::StoreInst>(between))
        destination = otherStore->getPointerOperand();
      else if (auto *call = llvm::dyn_cast<llvm::CallInst>(between); call && IsCopyOrFill(*call))
        destination = call->getArgOperand(0)->stripPointerCasts();
      else
        return false;
      if (!aliases().isNoAlias(Anywhere(destination), Anywhere(store.getPointerOperand())) ||
          !aliases().isNoAlias(Anywhere(destination), Anywhere(load.getPointerOperand())))
        return false;
    }
    return true;
  }

  // The module owns the new global. Both prefixes draw on one counter, so with the counter at 4 a
  // __big_const4 may be followed by __split_big_const5.
  llvm::GlobalVariable *makeConstantGlobal(llvm::Constant *initialiser, const char *prefix,
                                           llvm::Align alignment) {
    auto *global = new llvm::GlobalVariable(module, initialiser->getType(), /*isConstant=*/true,
                                            llvm::GlobalValue::PrivateLinkage, initialiser,
                                            prefix + std::to_string(globalCounter++));
    global->setAlignment(alignment);
    return global;
  }

  // Uses memmove because the two addresses may overlap: a load followed by a store reads
  // everything before it writes, and memcpy does not promise that.
  void copy(llvm::IRBuilder<> &builder, llvm::Value *destination, llvm::Align destinationAlign,
            llvm::Value *source, llvm::Align sourceAlign, uint64_t bytes,
            const llvm::DebugLoc &location) {
    llvm::CallInst *call = builder.CreateMemMove(destination, destinationAlign, source, sourceAlign,
                                                 builder.getInt64(bytes));
    call->setDebugLoc(location);
  }

  // Rule B.
  void rewriteStore(llvm::StoreInst &store) {
    // Volatile and atomic stores keep their form, as a memmove has neither property.
    if (!store.isSimple())
      return;
    llvm::Value *value = store.getValueOperand();
    const uint64_t bytes = largeAggregateSize(value->getType());
    if (!bytes)
      return;
    auto *load = llvm::dyn_cast<llvm::LoadInst>(value);
    // Covers arrays of plain integers or floating-point numbers. An all-zero array is a different
    // constant class in LLVM and keeps its store.
    auto *constant = llvm::dyn_cast<llvm::ConstantDataArray>(value);
    if (load) {
      // The scan for writes covers one block, so a load from another block is not considered.
      if (!load->isSimple() || load->getParent() != store.getParent())
        return;
      // Left as a store: the copy is not made for sources of this size there.
      if (wasm && bytes >= kWasmSplitSize)
        return;
      if (!sourceUnchangedUntil(*load, store))
        return;
    } else if (!constant) {
      return;
    }

    // The copy stands where the store stood and reads the source there, not at the load; that is
    // why the source had to be unchanged up to this point.
    llvm::IRBuilder<> builder(&store);
    const llvm::DebugLoc &location = store.getDebugLoc();
    llvm::Value *destination = store.getPointerOperand();
    const llvm::Align destinationAlign = store.getAlign();
    if (load) {
      copy(builder, destination, destinationAlign, load->getPointerOperand(), load->getAlign(),
           bytes, location);
    } else if (!wasm || bytes < kWasmSplitSize) {
      // The copy claims the alignment the global has.
      llvm::GlobalVariable *global = makeConstantGlobal(constant, "__big_const", destinationAlign);
      copy(builder, destination, destinationAlign, global, global->getAlign().valueOrOne(), bytes,
           location);
    } else {
      splitConstant(builder, *constant, destination, destinationAlign, location);
    }

    // Erased last because the debug location used above is a reference into the store. The store
    // must also go before the load, being one of its users; a load with other users stays.
    store.eraseFromParent();
    if (load && load->use_empty())
      load->eraseFromParent();
    changed = true;
  }

  // Chunks of whole elements, addressed in bytes from the destination (every element size of
  // a constant data array divides the chunk size).
  void splitConstant(llvm::IRBuilder<> &builder, llvm::ConstantDataArray &constant,
                     llvm::Value *destination, llvm::Align destinationAlign,
                     const llvm::DebugLoc &location) {
    // For 17500 elements of i32, 70000 bytes, the loop makes a chunk of 65528 bytes (16382
    // elements) at offset 0 and one of 4472 bytes (1118 elements) at offset 65528.
    llvm::StringRef raw = constant.getRawDataValues();
    llvm::Type *elementType = constant.getElementType();
    const uint64_t elementBytes = constant.getElementByteSize();
    for (uint64_t offset = 0; offset < raw.size();) {
      const uint64_t chunk = std::min<uint64_t>(raw.size() - offset, kWasmChunkSize);
      llvm::Constant *slice = llvm::ConstantDataArray::getRaw(raw.substr(offset, chunk),
                                                              chunk / elementBytes, elementType);
      llvm::GlobalVariable *global =
          makeConstantGlobal(slice, "__split_big_const", destinationAlign);
      llvm::Value *target =
          offset ? builder.CreateConstGEP1_64(builder.getInt8Ty(), destination, offset)
                 : destination;
      // Past the first chunk the target is only as aligned as its offset allows: with a
      // destination aligned to 16, offset 65528 leaves 8. Offset 0 keeps the full alignment.
      copy(builder, target, llvm::commonAlignment(destinationAlign, offset), global,
           global->getAlign().valueOrOne(), chunk, location);
      offset += chunk;
    }
  }

  // Rule C.
  void rewriteExtract(llvm::ExtractValueInst &extract) {
    // Turns an extractvalue from a large loaded aggregate into a load of that field alone, for
    // instance index 1 of a struct into the address with indices 0, 1 and a load from it.
    auto *load = llvm::dyn_cast<llvm::LoadInst>(extract.getAggregateOperand());
    if (!load || !load->isSimple() || load->getParent() != extract.getParent() ||
        !largeAggregateSize(load->getType()))
      return;
    // Stricter than the scan for stores: apart from markers of other objects, whatever may write
    // memory stops the rewrite, without an alias query.
    for (const llvm::Instruction *between = load->getNextNode(); between != &extract;
         between = between->getNextNode()) {
      if (IsLifetimeMarker(*between) ? marksSource(*between, *load) : between->mayWriteToMemory())
        return;
    }

    llvm::IRBuilder<> builder(&extract);
    builder.SetCurrentDebugLocation(extract.getDebugLoc());
    // The leading 0 stays at the aggregate the pointer refers to; extractvalue indices start
    // inside it and have no such step.
    llvm::SmallVector<llvm::Value *, 4> indices{builder.getInt32(0)};
    for (unsigned index : extract.indices())
      indices.push_back(builder.getInt32(index));
    llvm::Value *field = builder.CreateGEP(load->getType(), load->getPointerOperand(), indices);
    // Alignment 1 claims nothing about the field's address, so it holds for any offset, packed
    // structs included.
    llvm::LoadInst *fieldLoad = builder.CreateAlignedLoad(extract.getType(), field, llvm::Align(1));
    extract.replaceAllUsesWith(fieldLoad);
    extract.eraseFromParent();
    // With several extracts from one load, the load disappears once its last user has been
    // rewritten.
    if (load->use_empty())
      load->eraseFromParent();
    changed = true;
  }

  llvm::Function &function;
  llvm::FunctionAnalysisManager &analyses;
  llvm::Module &module;
  const llvm::DataLayout &layout;
  // A reference, so numbers used up in this function are not handed out again by a later run on
  // the same counter.
  uint32_t &globalCounter;
  const uint32_t sizeThreshold;
  const bool wasm;
  bool changed = false;
  // Null until aliases() is first called; cycleInfo follows the same rule with cycles().
  llvm::AAResults *aliasResults = nullptr;
  llvm::CycleInfo *cycleInfo = nullptr;
};

} // namespace

llvm::PreservedAnalyses EarlyMemOptsPass::run(llvm::Function &function,
                                              llvm::FunctionAnalysisManager &analyses) {
  // The run object lives for this one expression; its result tells whether some rule changed the
  // function.
  if (!EarlyMemOptsRun(function, analyses, globalCounter, sizeThreshold).run())
    return llvm::PreservedAnalyses::all();
  // Instructions change and move; blocks and edges do not.
  llvm::PreservedAnalyses preserved;
  preserved.preserveSet<llvm::CFGAnalyses>();
  preserved.preserve<llvm::CycleAnalysis>();
  preserved.preserve<llvm::AAManager>();
  return preserved;
}

void AddEarlyMemOptsPass(llvm::FunctionPassManager &functionPasses) {
  functionPasses.addPass(EarlyMemOptsPass(32));
}

} // namespace zelto
