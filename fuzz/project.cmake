# Included at the end of project() by the preset "fuzz" (CMAKE_PROJECT_INCLUDE):
# the fuzz targets (targets.cmake) are defined once the rest of the tree is,
# so that they link the library's objects and the host library built with
# the same compiler, sanitizers and coverage instrumentation.
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL include ${CMAKE_SOURCE_DIR}/fuzz/targets.cmake)
