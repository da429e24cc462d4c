# The Arm Neon wrapper modules: type 0 (ARMv7 Neon), type 1 (AArch64 Advanced SIMD) and
# type 2 (AArch64 half precision, dot product, RDM, crypto and CRC). Each is generated from
# wrappers.txt: gen_wrappers.py writes one-line C wrappers with the signatures of clang's
# own Neon headers, clang compiles them, and zelto_finish_neon_module sets each wrapper's
# signature and target attributes as the generated table gives them.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

add_executable(zelto_finish_neon_module ${CMAKE_CURRENT_LIST_DIR}/finish_wrappers.cpp)
separate_arguments(zelto_neon_llvm_definitions NATIVE_COMMAND ${LLVM_DEFINITIONS})
target_include_directories(zelto_finish_neon_module SYSTEM PRIVATE ${LLVM_INCLUDE_DIRS})
target_compile_definitions(zelto_finish_neon_module PRIVATE ${zelto_neon_llvm_definitions})
target_link_libraries(zelto_finish_neon_module PRIVATE LLVM)

set(ZELTO_NEON_DIR ${CMAKE_CURRENT_BINARY_DIR}/neon)
set(zelto_neon_generator ${CMAKE_CURRENT_LIST_DIR}/gen_wrappers.py)
set(zelto_neon_list ${CMAKE_CURRENT_LIST_DIR}/wrappers.txt)

# zelto_neon_module(<type> <source stem> <output.bc>)
function(zelto_neon_module type stem output)
  set(dir ${ZELTO_NEON_DIR})
  add_custom_command(
    OUTPUT ${dir}/${stem}.c ${dir}/${stem}.flags ${dir}/${stem}.tsv
    COMMAND ${Python3_EXECUTABLE} ${zelto_neon_generator} --clang ${ZELTO_CLANG}
            --list ${zelto_neon_list} --module ${type} --output-dir ${dir}
    DEPENDS ${zelto_neon_generator} ${zelto_neon_list}
    COMMENT "Generating the Arm Neon wrappers of module type ${type}"
    VERBATIM)
  # Compiled in the output directory under the plain source name, which the module keeps.
  # Without contraction, multiply-accumulates stay the separate operations ACLE gives them.
  add_custom_command(
    OUTPUT ${dir}/${stem}.clang.bc
    COMMAND ${ZELTO_CLANG} @${stem}.flags -O2 -ffp-contract=off -emit-llvm -c -ffreestanding
            -fno-stack-protector -fno-unwind-tables -fno-asynchronous-unwind-tables -fno-ident
            ${stem}.c -o ${stem}.clang.bc
    WORKING_DIRECTORY ${dir}
    DEPENDS ${dir}/${stem}.c ${dir}/${stem}.flags
    COMMENT "Compiling ${stem}.c"
    VERBATIM)
  add_custom_command(
    OUTPUT ${output}
    COMMAND zelto_finish_neon_module ${dir}/${stem}.clang.bc ${dir}/${stem}.tsv ${output}
    DEPENDS zelto_finish_neon_module ${dir}/${stem}.clang.bc ${dir}/${stem}.tsv
    COMMENT "Finishing ${output}"
    VERBATIM)
endfunction()

set(ZELTO_NEON_MODULE0_BC ${CMAKE_CURRENT_BINARY_DIR}/neon_module0.bc)
set(ZELTO_NEON_MODULE1_BC ${CMAKE_CURRENT_BINARY_DIR}/neon_module1.bc)
set(ZELTO_NEON_MODULE2_BC ${CMAKE_CURRENT_BINARY_DIR}/neon_module2.bc)
zelto_neon_module(0 armv7_neon ${ZELTO_NEON_MODULE0_BC})
zelto_neon_module(1 arm64_advsimd ${ZELTO_NEON_MODULE1_BC})
zelto_neon_module(2 arm64_advsimd_half ${ZELTO_NEON_MODULE2_BC})
# The modules and their signature tables, by module type, for the tests.
set(ZELTO_NEON_MODULES ${ZELTO_NEON_MODULE0_BC} ${ZELTO_NEON_MODULE1_BC} ${ZELTO_NEON_MODULE2_BC})
set(ZELTO_NEON_WRAPPER_TABLES
  ${ZELTO_NEON_DIR}/armv7_neon.tsv ${ZELTO_NEON_DIR}/arm64_advsimd.tsv
  ${ZELTO_NEON_DIR}/arm64_advsimd_half.tsv)
