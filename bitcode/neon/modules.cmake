# The Arm Neon wrapper modules: type 0 (ARMv7 Neon), type 1 (AArch64 Advanced SIMD) and
# type 2 (AArch64 half precision and dot product).
zelto_compile_bitcode(neon0 SOURCE ${CMAKE_CURRENT_LIST_DIR}/neon_armv7.c
  TRIPLE armv7a-none-linux-gnueabihf NAME neon0 FLAGS -mfpu=neon)
zelto_compile_bitcode(neon1 SOURCE ${CMAKE_CURRENT_LIST_DIR}/neon_aarch64.c
  TRIPLE aarch64-none-linux-gnu NAME neon1)
zelto_compile_bitcode(neon2 SOURCE ${CMAKE_CURRENT_LIST_DIR}/neon_aarch64_fp16_dot.c
  TRIPLE aarch64-none-linux-gnu NAME neon2 FLAGS -march=armv8.2-a+fp16+dotprod)
set(ZELTO_NEON_MODULE0_BC ${CMAKE_CURRENT_BINARY_DIR}/neon_module0.bc)
set(ZELTO_NEON_MODULE1_BC ${CMAKE_CURRENT_BINARY_DIR}/neon_module1.bc)
set(ZELTO_NEON_MODULE2_BC ${CMAKE_CURRENT_BINARY_DIR}/neon_module2.bc)
zelto_link_bitcode(${ZELTO_NEON_MODULE0_BC} ${neon0})
zelto_link_bitcode(${ZELTO_NEON_MODULE1_BC} ${neon1})
zelto_link_bitcode(${ZELTO_NEON_MODULE2_BC} ${neon2})
