# The shared module: processor-feature queries for each architecture, linked into one module.
zelto_compile_bitcode(feat_x86 SOURCE ${CMAKE_CURRENT_LIST_DIR}/cpu_features_x86.c
  TRIPLE i686-pc-linux-gnu NAME cpu_features_x86)
zelto_compile_bitcode(feat_x86_64 SOURCE ${CMAKE_CURRENT_LIST_DIR}/cpu_features_x86.c
  TRIPLE x86_64-pc-linux-gnu NAME cpu_features_x86_64 FLAGS -DZELTO_X86_64)
zelto_compile_bitcode(feat_armv8 SOURCE ${CMAKE_CURRENT_LIST_DIR}/cpu_features_armv8.c
  TRIPLE aarch64-none-linux-gnu NAME cpu_features_armv8)

set(ZELTO_SHARED_MODULE_BC ${CMAKE_CURRENT_BINARY_DIR}/shared_module.bc)
zelto_link_bitcode(${ZELTO_SHARED_MODULE_BC} ${feat_x86} ${feat_x86_64} ${feat_armv8})
