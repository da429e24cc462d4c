# The shared module: processor-feature queries for each architecture and the single- and
# double-precision vector math routines for every instruction set, linked into one module.
set(zm_dir ${CMAKE_CURRENT_LIST_DIR})
set(zm_gen ${CMAKE_CURRENT_BINARY_DIR}/math_generated)

find_program(ZELTO_LLVM_AS NAMES llvm-as-${ZELTO_LLVM_MAJOR} llvm-as HINTS ${ZELTO_LLVM_BIN}
  NO_DEFAULT_PATH REQUIRED)

# Tables and constants that follow from exact values (MPFR): "rempitabsp" and the headers
# the math core includes.
find_library(ZELTO_MPFR_LIBRARY mpfr REQUIRED)
find_library(ZELTO_GMP_LIBRARY gmp REQUIRED)
add_executable(zelto_math_gen_tables ${zm_dir}/tools/gen_tables.c)
target_link_libraries(zelto_math_gen_tables PRIVATE ${ZELTO_MPFR_LIBRARY} ${ZELTO_GMP_LIBRARY})
add_custom_command(
  OUTPUT ${zm_gen}/rempitab.c ${zm_gen}/tables.h
  COMMAND ${CMAKE_COMMAND} -E make_directory ${zm_gen}
  COMMAND zelto_math_gen_tables ${zm_gen}/rempitab.c ${zm_gen}/tables.h
  DEPENDS zelto_math_gen_tables
  COMMENT "Generating the math tables"
  VERBATIM)

set(zm_headers ${zm_dir}/math/core.h ${zm_dir}/math/core_dp.h ${zm_dir}/math/dd.h ${zm_dir}/math/abi.h
  ${zm_dir}/math/coeffs.h ${zm_dir}/math/coeffs_dp.h ${zm_dir}/math/routines.def
  ${zm_dir}/math/routines_dp.def ${zm_gen}/tables.h)
set(zm_common_flags -I${zm_dir}/math -I${zm_gen} -ffp-contract=off -fno-math-errno
  -fno-fast-math -Wall -Wextra -Wno-bitwise-conditional-parentheses)

# Routines without an instruction set (purec and the unsuffixed scalar names) are compiled
# for x86-64 and then stripped of their CPU and feature attributes, so that they can be
# cloned into modules of any target.
function(zm_compile_portable out_var)
  cmake_parse_arguments(ARG "" "SOURCE;NAME" "FLAGS;DEPENDS" ${ARGN})
  set(ll ${CMAKE_CURRENT_BINARY_DIR}/parts/${ARG_NAME}.ll)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/parts/${ARG_NAME}.bc)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/parts
    COMMAND ${ZELTO_CLANG} --target=x86_64-pc-linux-gnu -O2 -S -emit-llvm -ffreestanding
            -fno-builtin -fno-stack-protector -fno-unwind-tables -fno-asynchronous-unwind-tables
            -fno-ident ${ARG_FLAGS} ${ARG_SOURCE} -o ${ll}
    COMMAND ${CMAKE_COMMAND} -DFILE=${ll} -P ${zm_dir}/tools/strip_target_attributes.cmake
    COMMAND ${ZELTO_LLVM_AS} ${ll} -o ${out}
    DEPENDS ${ARG_SOURCE} ${ARG_DEPENDS} ${zm_dir}/tools/strip_target_attributes.cmake
    COMMENT "Compiling ${ARG_NAME}.bc"
    VERBATIM)
  set(${out_var} ${out} PARENT_SCOPE)
endfunction()

# The build matrix: name | precision | triple | lanes | core lanes | ISA suffix | type suffix |
# cinz | FMA | 64-bit integer lanes | purec conventions | "_" before the ISA | extra flags.
# The first entry fixes the linked module's triple. ARMv7 Neon has no double vectors: its
# double lookups take the purec and unsuffixed routines.
set(zm_matrix
  "advsimd|sp|aarch64-unknown-linux-android|4|4|advsimd|f4|0|1|0|0|1|"
  "advsimdnofma|sp|aarch64-unknown-linux-android|4|4|advsimdnofma|f4|0|0|0|0|1|"
  "cinz_advsimdnofma|sp|aarch64-unknown-linux-android|4|4|advsimdnofma|f4|1|0|0|0|1|"
  "sse2|sp|x86_64-pc-linux-gnu|4|4|sse2|f4|0|0|1|0|1|-msse2"
  "cinz_sse2|sp|x86_64-pc-linux-gnu|4|4|sse2|f4|1|0|1|0|1|-msse2"
  "sse4|sp|x86_64-pc-linux-gnu|4|4|sse4|f4|0|0|1|0|1|-msse4.1"
  "cinz_sse4|sp|x86_64-pc-linux-gnu|4|4|sse4|f4|1|0|1|0|1|-msse4.1"
  "avx|sp|x86_64-pc-linux-gnu|8|8|avx|f8|0|0|1|0|1|-mavx"
  "cinz_avx|sp|x86_64-pc-linux-gnu|8|8|avx|f8|1|0|1|0|1|-mavx"
  "avx2|sp|x86_64-pc-linux-gnu|8|8|avx2|f8|0|1|1|0|1|-mavx2,-mfma"
  "avx2128|sp|x86_64-pc-linux-gnu|4|4|avx2128|f4|0|1|1|0|1|-mavx2,-mfma"
  "neon|sp|armv7a-unknown-linux-gnueabihf|4|4|neon|f4|0|0|0|0|1|-mfpu=neon,-mfloat-abi=hard"
  "cinz_neon|sp|armv7a-unknown-linux-gnueabihf|4|1|neon|f4|1|0|0|0|1|-mfpu=neon,-mfloat-abi=hard,-fno-slp-vectorize,-fno-vectorize"
  "purec|sp|portable|1|1|purec|f1|0|0|0|1|1|"
  "cinz_purec|sp|portable|1|1|purec|f1|1|0|0|1|1|"
  "scalar|sp|portable|1|1||f|0|0|0|0|0|"
  "cinz_scalar|sp|portable|1|1||f|1|0|0|0|0|"
  "advsimd_dp|dp|aarch64-unknown-linux-android|2|2|advsimd|d2|0|1|0|0|1|"
  "advsimdnofma_dp|dp|aarch64-unknown-linux-android|2|2|advsimdnofma|d2|0|0|0|0|1|"
  "cinz_advsimdnofma_dp|dp|aarch64-unknown-linux-android|2|2|advsimdnofma|d2|1|0|0|0|1|"
  "sse2_dp|dp|x86_64-pc-linux-gnu|2|2|sse2|d2|0|0|1|0|1|-msse2"
  "cinz_sse2_dp|dp|x86_64-pc-linux-gnu|2|2|sse2|d2|1|0|1|0|1|-msse2"
  "sse4_dp|dp|x86_64-pc-linux-gnu|2|2|sse4|d2|0|0|1|0|1|-msse4.1"
  "cinz_sse4_dp|dp|x86_64-pc-linux-gnu|2|2|sse4|d2|1|0|1|0|1|-msse4.1"
  "avx_dp|dp|x86_64-pc-linux-gnu|4|4|avx|d4|0|0|1|0|1|-mavx"
  "cinz_avx_dp|dp|x86_64-pc-linux-gnu|4|4|avx|d4|1|0|1|0|1|-mavx"
  "avx2_dp|dp|x86_64-pc-linux-gnu|4|4|avx2|d4|0|1|1|0|1|-mavx2,-mfma"
  "avx2128_dp|dp|x86_64-pc-linux-gnu|2|2|avx2128|d2|0|1|1|0|1|-mavx2,-mfma"
  "purec_dp|dp|portable|1|1|purec|d1|0|0|0|1|1|"
  "cinz_purec_dp|dp|portable|1|1|purec|d1|1|0|0|1|1|"
  "scalar_dp|dp|portable|1|1|||0|0|0|0|0|"
  "cinz_scalar_dp|dp|portable|1|1|||1|0|0|0|0|")

set(zm_parts)
set(zm_variants)
foreach(row ${zm_matrix})
  string(REPLACE "|" ";" f "${row}")
  list(GET f 0 name)
  list(GET f 1 precision)
  list(GET f 2 triple)
  list(GET f 3 vl)
  list(GET f 4 cvl)
  list(GET f 5 isa)
  list(GET f 6 type)
  list(GET f 7 det)
  list(GET f 8 fma)
  list(GET f 9 i64)
  list(GET f 10 purec)
  list(GET f 11 usep)
  list(SUBLIST f 12 -1 extra)
  string(REPLACE "," ";" extra "${extra}")
  if(precision STREQUAL "dp")
    set(dp 1)
  else()
    set(dp 0)
  endif()
  set(defs -DZM_DP=${dp} -DZM_VL=${vl} -DZM_CVL=${cvl} -DZM_ISA_ID=${isa} -DZM_TYPE_ID=${type} -DZM_DET=${det}
    -DZM_FMA=${fma} -DZM_INT64_LANES=${i64} -DZM_PUREC=${purec} -DZM_PLAIN_UNDERSCORE=${usep})
  if(triple STREQUAL "portable")
    zm_compile_portable(part SOURCE ${zm_dir}/math/exports.c NAME math_${name}
      FLAGS ${zm_common_flags} ${defs} ${extra} DEPENDS ${zm_headers})
  else()
    zelto_compile_bitcode(part SOURCE ${zm_dir}/math/exports.c TRIPLE ${triple} NAME math_${name}
      FLAGS ${zm_common_flags} ${defs} ${extra} DEPENDS ${zm_headers})
  endif()
  list(APPEND zm_parts ${part})
  # What the tests need to build runners against each part.
  list(APPEND zm_variants ${name})
  set(ZELTO_MATH_${name}_TRIPLE ${triple} CACHE INTERNAL "")
  set(ZELTO_MATH_${name}_DEFS ${defs} CACHE INTERNAL "")
  set(ZELTO_MATH_${name}_FLAGS ${extra} CACHE INTERNAL "")
  set(ZELTO_MATH_${name}_BC ${part} CACHE INTERNAL "")
  set(ZELTO_MATH_${name}_DP ${dp} CACHE INTERNAL "")
endforeach()
set(ZELTO_MATH_VARIANTS ${zm_variants} CACHE INTERNAL "")
set(ZELTO_MATH_INCLUDE_DIR ${zm_dir}/math CACHE INTERNAL "")
zelto_compile_bitcode(zm_rempitab SOURCE ${zm_gen}/rempitab.c TRIPLE aarch64-unknown-linux-android
  NAME math_rempitab)

zelto_compile_bitcode(feat_x86 SOURCE ${zm_dir}/cpu_features_x86.c
  TRIPLE i686-pc-linux-gnu NAME cpu_features_x86)
zelto_compile_bitcode(feat_x86_64 SOURCE ${zm_dir}/cpu_features_x86.c
  TRIPLE x86_64-pc-linux-gnu NAME cpu_features_x86_64 FLAGS -DZELTO_X86_64)
zelto_compile_bitcode(feat_armv8 SOURCE ${zm_dir}/cpu_features_armv8.c
  TRIPLE aarch64-none-linux-gnu NAME cpu_features_armv8)

set(ZELTO_SHARED_MODULE_BC ${CMAKE_CURRENT_BINARY_DIR}/shared_module.bc)
zelto_link_bitcode(${ZELTO_SHARED_MODULE_BC} ${zm_parts} ${zm_rempitab}
  ${feat_x86} ${feat_x86_64} ${feat_armv8})

set(ZELTO_MATH_GENERATED_DIR ${zm_gen} CACHE INTERNAL "")
add_custom_target(zelto_math_tables DEPENDS ${zm_gen}/rempitab.c ${zm_gen}/tables.h)
