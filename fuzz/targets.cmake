# libFuzzer targets.  The preset "fuzz" configures the whole tree with clang,
# AddressSanitizer, UndefinedBehaviorSanitizer and libFuzzer's coverage
# instrumentation (-fsanitize=fuzzer-no-link), and includes this file at the
# end of the top-level directory (fuzz/project.cmake); its build preset
# builds only the target fuzz_targets.  Each target links the library's
# objects (krt_obj) and the reference host (khost_lib), both built with
# those flags; the programs land in build/fuzz/fuzz/.
#
#   cmake --preset fuzz && cmake --build --preset fuzz
#   fuzz/run.sh [SECONDS [TARGET...]]
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "The fuzz targets need clang (use the preset \"fuzz\")")
endif()

set(KRT_FUZZ_TARGETS import datafile colon indexing messages literal korvan korvan_c)
add_custom_target(fuzz_targets)
foreach(name ${KRT_FUZZ_TARGETS})
  add_executable(fuzz_${name} ${CMAKE_CURRENT_LIST_DIR}/${name}_fuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/support.cpp)
  target_link_libraries(fuzz_${name} PRIVATE krt_obj khost_lib korvan_lib)
  target_include_directories(fuzz_${name} PRIVATE ${PROJECT_SOURCE_DIR}/src/krt)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
  add_dependencies(fuzz_targets fuzz_${name})
endforeach()
# The C of accepted programs is compiled against the module headers.
target_compile_definitions(fuzz_korvan_c PRIVATE
  KORVAN_FUZZ_INCLUDES="-I${PROJECT_SOURCE_DIR}/src/krt/include -I${PROJECT_SOURCE_DIR}/extern/include")
