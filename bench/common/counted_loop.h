// The counted loop the benchmarks' generated kernels are made of, built through the C
// interface as a front end builds it: the counter in a local variable, tested before every
// iteration.
#pragma once

#include "zelto.h"

#include <functional>

namespace zelto_bench {

// for (i64 i = from; condition(i); i += step) loopBody(i). The condition is emitted in the
// loop's test block, so what it loads is loaded again before every iteration.
inline void EmitCountedLoop(ZeltoFunctionBodyBuilder body, ZeltoType i64, ZeltoValue from,
                            ZeltoValue step, const char *counterName,
                            const std::function<ZeltoValue(ZeltoValue)> &condition,
                            const std::function<void(ZeltoValue)> &loopBody) {
  ZeltoValue counter = zelto_CreateLocalVariable(body, i64, counterName, 8);
  zelto_StoreLocal(body, counter, from);
  ZeltoLabel test = zelto_CreateLabel(body, "loop.test");
  ZeltoLabel loop = zelto_CreateLabel(body, "loop.body");
  ZeltoLabel done = zelto_CreateLabel(body, "loop.done");
  zelto_EmitLabel(body, test);
  zelto_GotoIfElse(body, condition(zelto_LoadLocal(body, counter)), loop, done);
  zelto_EmitLabel(body, loop);
  loopBody(zelto_LoadLocal(body, counter));
  zelto_StoreLocal(body, counter, zelto_Add(body, zelto_LoadLocal(body, counter), step, true));
  zelto_Goto(body, test);
  zelto_EmitLabel(body, done);
}

// for (i64 i = from; i < n; i += step) loopBody(i).
inline void EmitCountedLoopBelow(ZeltoFunctionBodyBuilder body, ZeltoType i64, ZeltoValue from,
                                 ZeltoValue n, ZeltoValue step, const char *counterName,
                                 const std::function<void(ZeltoValue)> &loopBody) {
  EmitCountedLoop(
      body, i64, from, step, counterName,
      [&](ZeltoValue i) { return zelto_CompareLessThan(body, i, n, false); }, loopBody);
}

} // namespace zelto_bench
