// The vector variants offered to the vectorisers, per CPU code, as the target library
// information answers for them.
#include "codegen/vector_function_mappings.h"

#include <gtest/gtest.h>
#include <llvm/Analysis/TargetLibraryInfo.h>
#include <llvm/TargetParser/Triple.h>

#include <string>

using namespace zelto;

namespace {

// Builds the mapping rows for a CPU code and checks them two ways: directly, as a list with a
// fixed size, order and encoding, and through LLVM's target library information, which answers
// lookups by scalar name and lane count. CPU codes 5 and 6 are expected to offer wider variants
// than the other codes tried. A lookup without a matching row yields an empty name, which the
// tables of expectations use to mean that no variant exists.
llvm::ElementCount Lanes(unsigned lanes) { return llvm::ElementCount::getFixed(lanes); }

// The member order matters: mappings is initialised before info, whose constructor body then
// registers its rows, and is destroyed after it. LLVM's VecDesc holds its names as string views,
// so the mappings are kept alive for as long as info is queried.
struct Library {
  explicit Library(int32_t cpu) : mappings(cpu), info(llvm::Triple("x86_64-pc-linux")) {
    info.addVectorizableFunctions(mappings.descriptions());
  }
  // Matches unmasked rows alone. LLVM returns an empty name when no row fits both the scalar name
  // and the lane count.
  std::string variant(llvm::StringRef scalar, unsigned lanes) const {
    return info.getVectorizedFunction(scalar, Lanes(lanes), /*Masked=*/false).str();
  }
  VectorFunctionMappings mappings;
  llvm::TargetLibraryInfoImpl info;
};

} // namespace

TEST(VectorFunctionMappings, RowCountsByCpu) {
  for (int32_t cpu = 0; cpu <= 13; ++cpu) {
    // The totals agree with the names used in the later tests: 18 functions with three narrow rows
    // each, plus two abort rows, make 56. Two wide rows more for each of the 18 add 36, which
    // gives 92.
    const bool avx = cpu == 5 || cpu == 6;
    EXPECT_EQ(VectorFunctionMappings(cpu).descriptions().size(), avx ? 92u : 56u) << cpu;
  }
}

// CPU code 6 has the larger row set, so the wide rows are checked along with the narrow ones.
TEST(VectorFunctionMappings, EveryRowIsUnmaskedFixedWidthWithoutCallingConvention) {
  // The rows belong to the mappings object, which must outlive the loop.
  const VectorFunctionMappings mappings(6);
  for (const llvm::VecDesc &row : mappings.descriptions()) {
    EXPECT_FALSE(row.isMasked()) << row.getScalarFnName().str();
    EXPECT_FALSE(row.getVectorizationFactor().isScalable());
    EXPECT_FALSE(row.getCallingConv().has_value());
  }
}

TEST(VectorFunctionMappings, FirstRowsAreTheConditionalAbortLanes) {
  VectorFunctionMappings mappings(3);
  // The order of the rows is part of what is checked here, not just their presence. In the prefix,
  // N means unmasked, the number is the lane count, and there is one v for each parameter passed
  // as a vector, so N4vvvv is four lanes and four parameters.
  llvm::ArrayRef<llvm::VecDesc> rows = mappings.descriptions();
  EXPECT_EQ(rows[0].getScalarFnName(), "morva.zelto.conditional.abort");
  EXPECT_EQ(rows[0].getVectorFnName(), "morva.zelto.conditional.abort.4");
  EXPECT_EQ(rows[0].getVABIPrefix(), "_ZGV_LLVM_N4vvvv");
  EXPECT_EQ(rows[1].getVectorFnName(), "morva.zelto.conditional.abort.8");
  EXPECT_EQ(rows[1].getVABIPrefix(), "_ZGV_LLVM_N8vvvv");
  EXPECT_EQ(rows[2].getScalarFnName(), "llvm.pow.f32");
  EXPECT_EQ(rows[2].getVectorFnName(), "llvm.pow.v2f32");
}

TEST(VectorFunctionMappings, LaneCountsDependOnTheCpu) {
  struct Case {
    const char *scalar;
    unsigned lanes;
    const char *narrowCpu; // any CPU code but 5 and 6
    const char *avxCpu;
  };
  // Eight f32 lanes or four f64 lanes fill 256 bits and are expected for codes 5 and 6 alone.
  // Eight f64 lanes would need 512 bits and are expected nowhere. The abort rows don't follow this
  // split: eight lanes exist for every code tried, two lanes for none.
  const Case cases[] = {
      {"zelto.intrinsic.tan.38.f32", 2, "zelto.intrinsic.tan.38.v2f32",
       "zelto.intrinsic.tan.38.v2f32"},
      {"zelto.intrinsic.tan.38.f32", 4, "zelto.intrinsic.tan.38.v4f32",
       "zelto.intrinsic.tan.38.v4f32"},
      {"zelto.intrinsic.tan.38.f32", 8, "", "zelto.intrinsic.tan.38.v8f32"},
      {"zelto.intrinsic.acos.2.f64", 2, "zelto.intrinsic.acos.2.v2f64",
       "zelto.intrinsic.acos.2.v2f64"},
      {"zelto.intrinsic.acos.2.f64", 4, "", "zelto.intrinsic.acos.2.v4f64"},
      {"zelto.intrinsic.acos.2.f64", 8, "", ""},
      {"llvm.sqrt.f64", 4, "", "llvm.sqrt.v4f64"},
      {"llvm.log2.f32", 8, "", "llvm.log2.v8f32"},
      {"morva.zelto.conditional.abort", 8, "morva.zelto.conditional.abort.8",
       "morva.zelto.conditional.abort.8"},
      {"morva.zelto.conditional.abort", 2, "", ""},
  };
  for (int32_t cpu : {0, 4, 9, 12, 13}) {
    Library library(cpu);
    for (const Case &c : cases)
      EXPECT_EQ(library.variant(c.scalar, c.lanes), c.narrowCpu)
          << "cpu " << cpu << " " << c.scalar << " x" << c.lanes;
  }
  for (int32_t cpu : {5, 6}) {
    Library library(cpu);
    for (const Case &c : cases)
      EXPECT_EQ(library.variant(c.scalar, c.lanes), c.avxCpu)
          << "cpu " << cpu << " " << c.scalar << " x" << c.lanes;
  }
}

// Names with a type suffix for each parameter must have every suffix widened, so .f32.f32 at four
// lanes becomes .v4f32.v4f32. The prefix counts parameters rather than suffixes: pow has one
// suffix but still ends in vv, while the one-parameter exp10 ends in a single v.
TEST(VectorFunctionMappings, TwoParameterNamesAndPrefixes) {
  Library library(6);
  const llvm::VecDesc *fmod = library.info.getVectorMappingInfo(
      "zelto.intrinsic.fmod.20.f32.f32", Lanes(4), /*Masked=*/false);
  ASSERT_NE(fmod, nullptr);
  EXPECT_EQ(fmod->getVectorFnName(), "zelto.intrinsic.fmod.20.v4f32.v4f32");
  EXPECT_EQ(fmod->getVABIPrefix(), "_ZGV_LLVM_N4vv");

  EXPECT_EQ(library.variant("zelto.intrinsic.atan2.6.f64.f64", 4),
            "zelto.intrinsic.atan2.6.v4f64.v4f64");
  // An LLVM intrinsic carries its type once, whatever its parameter count.
  const llvm::VecDesc *pow =
      library.info.getVectorMappingInfo("llvm.pow.f32", Lanes(8), /*Masked=*/false);
  ASSERT_NE(pow, nullptr);
  EXPECT_EQ(pow->getVectorFnName(), "llvm.pow.v8f32");
  EXPECT_EQ(pow->getVABIPrefix(), "_ZGV_LLVM_N8vv");

  const llvm::VecDesc *exp10 = library.info.getVectorMappingInfo(
      "zelto.intrinsic.exp10.15.f64", Lanes(2), /*Masked=*/false);
  ASSERT_NE(exp10, nullptr);
  EXPECT_EQ(exp10->getVABIPrefix(), "_ZGV_LLVM_N2v");
}

TEST(VectorFunctionMappings, EveryMappedFunctionHasItsNarrowRows) {
  const char *const functions[] = {
      "zelto.intrinsic.tan.38",   "zelto.intrinsic.exp10.15", "zelto.intrinsic.cosh.11",
      "zelto.intrinsic.sinh.36",  "zelto.intrinsic.tanh.39",  "zelto.intrinsic.acos.2",
      "zelto.intrinsic.asin.4",   "zelto.intrinsic.atan.7",   "llvm.sqrt",
      "llvm.sin",                 "llvm.cos",                 "llvm.exp",
      "llvm.exp2",                "llvm.log",                 "llvm.log2",
  };
  // Code 8 has the smaller row set, so these variants must be there without the wide rows. They
  // hold at most 128 bits: two or four f32 lanes, or two f64 lanes.
  Library library(8);
  for (const char *function : functions) {
    const std::string name = function;
    EXPECT_EQ(library.variant(name + ".f32", 2), name + ".v2f32");
    EXPECT_EQ(library.variant(name + ".f32", 4), name + ".v4f32");
    EXPECT_EQ(library.variant(name + ".f64", 2), name + ".v2f64");
  }
}
