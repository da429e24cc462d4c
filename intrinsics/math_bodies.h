// Short bodies of the single-precision exponentials, logarithms and remainder for the lowest
// floating-point precision: a bit-level range reduction and a fixed polynomial each.
#pragma once

namespace llvm {
class Function;
} // namespace llvm

namespace zelto {

struct TargetMachineRecord;

// Acts only with finalising clear and the record's floatPrecision 3, on exp10, exp2, exp,
// fmod, log10, log and log2 declarations returning float or a fixed vector of float.
bool ImplementMathFunction(llvm::Function &declaration, const TargetMachineRecord &record,
                           bool finalising);

} // namespace zelto
