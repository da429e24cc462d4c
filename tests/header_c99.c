/* Compiled as strict C99 with warnings as errors: the interface header must be plain C. */
#include "zelto.h"

int zelto_header_c99_check(void) {
  ZeltoContext context = 0;
  ZeltoFatalErrorHandler handler = 0;
  (void)context;
  (void)handler;
  return (int)sizeof(ZeltoValue);
}
