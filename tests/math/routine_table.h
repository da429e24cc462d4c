// The module's routines as data (from its own lists, routines.def and routines_dp.def), for
// the sweep, the module test and the benchmark.
#ifndef ZELTO_MATH_ROUTINE_TABLE_H
#define ZELTO_MATH_ROUTINE_TABLE_H

// Shapes: F_F T(T), F_FF T(T, T), F_FFF T(T, T, T), PAIR_F pair(T), I_F int(T), F_FI T(T, int)
// with T float or double.
enum Shape { F_F, F_FF, F_FFF, PAIR_F, I_F, F_FI };
struct Routine {
  const char *op;
  const char *acc; // "" for the routines without an accuracy class
  Shape shape;
};
#define ACC(shape, op, acc, fn) {#op, #acc, shape},
#define PLAIN(shape, op, fn) {#op, "", shape},
static const Routine kRoutines[] = {
#include "routines.def"
};
static const Routine kRoutinesDp[] = {
#include "routines_dp.def"
};
#undef ACC
#undef PLAIN

#endif
