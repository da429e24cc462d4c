# Removes the CPU and feature attributes from an LLVM IR text file (-DFILE=<path>), so that
# its functions carry no instruction-set requirement.
file(READ ${FILE} text)
string(REGEX REPLACE " \"(target-cpu|target-features|tune-cpu)\"=\"[^\"]*\"" "" text "${text}")
file(WRITE ${FILE} "${text}")
