# Helpers that compile C sources to LLVM bitcode with clang and link them with llvm-link.

# zelto_compile_bitcode(<out-var> SOURCE <file> TRIPLE <triple> [NAME <stem>] [FLAGS <flag>...])
# Compiles one source for one target into a .bc file and returns its path in <out-var>.
function(zelto_compile_bitcode out_var)
  cmake_parse_arguments(ARG "" "SOURCE;TRIPLE;NAME" "FLAGS;DEPENDS" ${ARGN})
  if(NOT ARG_NAME)
    get_filename_component(ARG_NAME ${ARG_SOURCE} NAME_WE)
    set(ARG_NAME "${ARG_NAME}.${ARG_TRIPLE}")
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/parts/${ARG_NAME}.bc)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/parts
    COMMAND ${ZELTO_CLANG} --target=${ARG_TRIPLE} -O2 -emit-llvm -c -ffreestanding
            -fno-builtin -fno-stack-protector -fno-unwind-tables -fno-asynchronous-unwind-tables
            -fno-ident ${ARG_FLAGS} ${ARG_SOURCE} -o ${out}
    DEPENDS ${ARG_SOURCE} ${ARG_DEPENDS}
    IMPLICIT_DEPENDS C ${ARG_SOURCE}
    COMMENT "Compiling ${ARG_NAME}.bc"
    VERBATIM)
  set(${out_var} ${out} PARENT_SCOPE)
endfunction()

# zelto_link_bitcode(<output> <input.bc>...): links bitcode files into one module.
function(zelto_link_bitcode output)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${ZELTO_LLVM_LINK} --suppress-warnings ${ARGN} -o ${output}
    DEPENDS ${ARGN}
    COMMENT "Linking ${output}"
    VERBATIM)
endfunction()
