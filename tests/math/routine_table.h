// The module's single-precision routines as data (from its own list, routines.def), for the
// sweep, the module test and the benchmark.
#ifndef ZELTO_MATH_ROUTINE_TABLE_H
#define ZELTO_MATH_ROUTINE_TABLE_H

// Shapes: F_F float(float), F_FF float(float, float), F_FFF float(float, float, float),
// PAIR_F pair(float), I_F int(float), F_FI float(float, int).
enum Shape { F_F, F_FF, F_FFF, PAIR_F, I_F, F_FI };
struct Routine {
  const char *op;
  const char *acc; // "" for the routines without an accuracy class
  Shape shape;
};
static const Routine kRoutines[] = {
#define ACC(shape, op, acc, fn) {#op, #acc, shape},
#define PLAIN(shape, op, fn) {#op, "", shape},
#include "routines.def"
#undef ACC
#undef PLAIN
};

#endif
