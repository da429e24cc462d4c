// Vector lanes, shuffles and conversion to a vector of a lane count.
#include "api/body_builder_fixture.h"

#include <llvm/Analysis/VectorUtils.h>

#include <string>

using namespace zelto_test;

namespace {

using Vectors = BodyBuilderTest;

TEST_F(Vectors, LaneAccessTakesIndexValuesOrFixedI64Indices) {
  Begin(F32(), {Vec(13, 4), F32(), I32()});
  // The index is an i32 function argument and must reach the instruction unchanged, neither
  // widened nor folded.
  ZeltoValue byValue = zelto_VectorGetComponent(body, Arg(0), Arg(2));
  ZeltoValue fixed = zelto_VectorGetComponentFixed(body, Arg(0), 3);
  ZeltoValue set = zelto_VectorSetComponent(body, Arg(0), Arg(1), Arg(2));
  // Works on the result of the previous insert, so the operand check below can tell that the given
  // vector is used and not the original argument.
  ZeltoValue setFixed = zelto_VectorSetComponentFixed(body, set, Arg(1), 2);
  // One return ends the block. The other results stay in the function unused, which is still valid
  // IR.
  Return(fixed);

  auto *extract = llvm::cast<llvm::ExtractElementInst>(V(byValue));
  EXPECT_EQ(extract->getIndexOperand(), V(Arg(2)));
  auto *extractFixed = llvm::cast<llvm::ExtractElementInst>(V(fixed));
  auto *index = llvm::cast<llvm::ConstantInt>(extractFixed->getIndexOperand());
  EXPECT_TRUE(index->getType()->isIntegerTy(64));
  EXPECT_EQ(index->getZExtValue(), 3u);

  auto *insert = llvm::cast<llvm::InsertElementInst>(V(set));
  EXPECT_EQ(insert->getOperand(1), V(Arg(1)));
  EXPECT_EQ(insert->getOperand(2), V(Arg(2)));
  auto *insertFixed = llvm::cast<llvm::InsertElementInst>(V(setFixed));
  EXPECT_EQ(insertFixed->getOperand(0), V(set));
  // The operands of an insertelement are vector, element and index, so the index is operand 2.
  auto *fixedIndex = llvm::cast<llvm::ConstantInt>(insertFixed->getOperand(2));
  EXPECT_TRUE(fixedIndex->getType()->isIntegerTy(64));
  EXPECT_EQ(fixedIndex->getZExtValue(), 2u);
  EXPECT_MODULE_VALID(module);
}

TEST_F(Vectors, ShuffleReadsItsLaneListFromTheMaskOrTheArray) {
  Begin(Vec(11, 4), {Vec(11, 4), Vec(11, 4)});
  llvm::LLVMContext &llvmContext = M(module)->getContext();
  llvm::Type *i32 = llvm::Type::getInt32Ty(llvmContext);
  // Lanes are numbered across both sources: 0 to 3 are the first vector, 4 to 7 the second. So 7
  // is the second vector's lane 3 and 5 is its lane 1.
  llvm::Constant *mask = llvm::ConstantVector::get(
      {llvm::ConstantInt::get(i32, 7), llvm::UndefValue::get(i32), llvm::ConstantInt::get(i32, 0),
       llvm::ConstantInt::get(i32, 5)});
  ZeltoValue fromMask = zelto_VectorShuffle(body, Arg(0), Arg(1), H(mask));
  // The list may be longer than either source: six entries give a six-lane result. The function
  // returns four lanes, so only the other shuffle is returned.
  const int lanes[] = {3, 2, 1, 0, 4, 5};
  ZeltoValue fromArray = zelto_VectorShuffleFixed(body, Arg(0), Arg(1), lanes, 6);
  Return(fromMask);

  auto *shuffle = llvm::cast<llvm::ShuffleVectorInst>(V(fromMask));
  // LLVM stores the undefined mask lane as the negative PoisonMaskElem.
  EXPECT_EQ(shuffle->getShuffleMask().vec(),
            (std::vector<int>{7, llvm::PoisonMaskElem, 0, 5}));
  EXPECT_EQ(shuffle->getOperand(0), V(Arg(0)));
  EXPECT_EQ(shuffle->getOperand(1), V(Arg(1)));
  auto *fixed = llvm::cast<llvm::ShuffleVectorInst>(V(fromArray));
  EXPECT_EQ(fixed->getShuffleMask().vec(), (std::vector<int>{3, 2, 1, 0, 4, 5}));
  EXPECT_EQ(llvm::cast<llvm::FixedVectorType>(fixed->getType())->getNumElements(), 6u);
  EXPECT_MODULE_VALID(module);
}

// Where each lane of a conversion comes from: "s<k>" lane k of the source, "u" undef.
std::vector<std::string> LaneSources(llvm::Value *result, llvm::Value *source) {
  // The cast demands that the last step of a conversion is a shuffle with the source as its first
  // operand.
  auto *shuffle = llvm::cast<llvm::ShuffleVectorInst>(result);
  EXPECT_EQ(shuffle->getOperand(0), source);
  unsigned sourceLanes = llvm::cast<llvm::FixedVectorType>(source->getType())->getNumElements();
  llvm::Value *second = shuffle->getOperand(1);
  std::vector<std::string> lanes;
  for (int lane : shuffle->getShuffleMask()) {
    // A negative mask entry selects nothing.
    if (lane < 0) {
      lanes.push_back("u");
    } else if (unsigned(lane) < sourceLanes) {
      lanes.push_back("s" + std::to_string(lane));
    } else if (second == source) {
      // A shuffle may name the source twice. With two source lanes, mask entry 2 is then lane 0
      // again, so both spellings of a fill give "s0".
      lanes.push_back("s" + std::to_string(lane - sourceLanes));
    } else {
      // Otherwise the second operand must be undefined for its lanes to count as "u". Poison
      // passes as well, being a kind of undef in LLVM.
      EXPECT_TRUE(llvm::isa<llvm::UndefValue>(second));
      lanes.push_back("u");
    }
  }
  return lanes;
}

// The rule being tested: lanes within the source keep their place, and lanes beyond it repeat lane
// 0 or are undefined. 2 to 4 gives s0 s1 s0 s0, or s0 s1 u u with the flag. When narrowing, the
// flag changes nothing.
std::vector<std::string> Expected(unsigned sourceLanes, unsigned lanes, bool fillWithUndef) {
  std::vector<std::string> expected;
  for (unsigned i = 0; i < lanes; ++i)
    expected.push_back(i < sourceLanes ? "s" + std::to_string(i) : fillWithUndef ? "u" : "s0");
  return expected;
}

TEST_F(Vectors, ConvertToVectorWidensAndNarrowsAnyLaneCount) {
  struct Case {
    uint32_t from, to;
    bool fillWithUndef;
  };
  const Case cases[] = {
      {2, 4, false}, {2, 4, true}, {4, 2, false}, {4, 2, true}, {1, 8, false},
      // Beyond eight lanes on either side.
      {4, 16, false}, {4, 16, true}, {16, 12, false}, {9, 32, true}, {64, 3, false},
  };
  for (const Case &c : cases) {
    // Each case builds its own function, such as "f2_4u", in the one module, so the check after
    // the loop covers them all.
    std::string name = "f" + std::to_string(c.from) + "_" + std::to_string(c.to) +
                       (c.fillWithUndef ? "u" : "");
    Begin(Vec(13, c.to), {Vec(13, c.from)}, name.c_str());
    ZeltoValue result = zelto_ConvertToVector(body, Arg(0), c.to, c.fillWithUndef);
    Return(result);
    EXPECT_EQ(T(zelto_GetTypeOfValue(result)), T(Vec(13, c.to))) << name;
    EXPECT_EQ(LaneSources(V(result), V(Arg(0))), Expected(c.from, c.to, c.fillWithUndef))
        << name;
  }
  EXPECT_MODULE_VALID(module);
}

TEST_F(Vectors, ConvertToVectorSplatsScalarsAndKeepsMatchingVectors) {
  Begin(Vec(13, 4), {F32(), Vec(13, 4)});
  // A scalar fills all the lanes even with the undef flag set, since there are no missing lanes to
  // leave undefined.
  ZeltoValue splat = zelto_ConvertToVector(body, Arg(0), 4, true);
  ZeltoValue same = zelto_ConvertToVector(body, Arg(1), 4, false);
  ZeltoValue wideSplat = zelto_ConvertToVector(body, Arg(0), 16, false);
  Return(splat);

  // When the lane count already matches, the same value comes back and no shuffle is made.
  // LaneSources would therefore fail on it.
  EXPECT_EQ(same, Arg(1));
  for (auto [value, lanes] : {std::make_pair(splat, 4u), std::make_pair(wideSplat, 16u)}) {
    auto *type = llvm::cast<llvm::FixedVectorType>(V(value)->getType());
    EXPECT_EQ(type->getNumElements(), lanes);
    // getSplatValue returns the scalar that all lanes share, or null if it finds none, so this
    // checks both that the lanes are equal and where they come from.
    EXPECT_EQ(llvm::getSplatValue(V(value)), V(Arg(0)));
  }
  EXPECT_MODULE_VALID(module);
}

} // namespace
