/* The constant lengths of the memory module's straight-line kernels (memory_module.cpp),
 * read by its harnesses: around each chunk width (16 and 32 bytes) and around the longest
 * length that gets a straight-line body. ZM_LENGTHS(X, P) expands to X(P, n) for each. */
#define ZM_LENGTHS(X, P)                                                                       \
  X(P, 0) X(P, 1) X(P, 2) X(P, 3) X(P, 7) X(P, 8) X(P, 15) X(P, 16) X(P, 17) X(P, 31) X(P, 32)  \
  X(P, 33) X(P, 47) X(P, 48) X(P, 49) X(P, 63) X(P, 64) X(P, 65) X(P, 95) X(P, 96) X(P, 97)     \
  X(P, 100) X(P, 1023) X(P, 1024) X(P, 1025)
