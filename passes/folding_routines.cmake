# The shared module's deterministic scalar routines (its "cinz_" purec parts) compiled for
# this host from the very bitcode the module is linked from, with the tables they read: the
# deterministic constant folder evaluates with them, so that a folded constant has the bits
# the module's code computes at run time. Assembly, because the library's objects are one
# OBJECT library; the routines' names stay inside the library (cmake/exports.map).
set(zelto_folding_dir ${CMAKE_BINARY_DIR}/folding_routines)
set(ZELTO_FOLDING_ROUTINES)
set(zelto_folding_parts)
foreach(part cinz_purec cinz_purec_dp)
  if(DEFINED ZELTO_MATH_${part}_BC)
    list(APPEND zelto_folding_parts ${part}=${ZELTO_MATH_${part}_BC})
  endif()
endforeach()
list(APPEND zelto_folding_parts rempitab=${ZELTO_MATH_GENERATED_DIR}/rempitab.c)
foreach(entry ${zelto_folding_parts})
  string(REPLACE "=" ";" entry "${entry}")
  list(GET entry 0 name)
  list(GET entry 1 input)
  set(output ${zelto_folding_dir}/${name}.s)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${zelto_folding_dir}
    COMMAND ${ZELTO_CLANG} --target=x86_64-pc-linux-gnu -O2 -fPIC -fno-addrsig -fno-ident
            -ffp-contract=off -S ${input} -o ${output}
    DEPENDS ${input}
    COMMENT "Compiling the folding routines of ${name}"
    VERBATIM)
  set_source_files_properties(${output} PROPERTIES GENERATED TRUE LANGUAGE ASM)
  list(APPEND ZELTO_FOLDING_ROUTINES ${output})
endforeach()
