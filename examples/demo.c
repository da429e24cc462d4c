/* A small front end driving the library through its C interface. */
#include "zelto.h"

#include <stdio.h>

int main(void) {
  printf("zelto %#x on LLVM %d\n", zelto_GetVersion(), zelto_GetLLVMMajorVersion());
  ZeltoContext context = zelto_CreateContext();
  ZeltoModule module = zelto_BeginModule(context, "demo");
  zelto_DumpModule(module);
  zelto_DestroyModule(module);
  zelto_DestroyContext(context);
  return 0;
}
