# krt_add_module(NAME SOURCE ...): the compiled KORVAN module NAME.so, a
# shared object exporting khFunction, built with what libkrt and the host
# need: position-independent code, unwind tables (the host abandons a call
# by an exception that crosses the module's frames), floating point exactly
# as written, libkrt and libm.
function(krt_add_module name)
  add_library(${name} MODULE ${ARGN})
  target_link_libraries(${name} PRIVATE krt::krt m)
  target_compile_options(${name} PRIVATE -fexceptions -ffp-contract=off)
  set_target_properties(${name} PROPERTIES PREFIX "" POSITION_INDEPENDENT_CODE ON)
endfunction()
