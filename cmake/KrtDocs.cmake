# The API reference: Doxygen over the headers compiled code includes (krt.h,
# ka.h, kh.h, kdf.h), from their one-line comments, into docs/api of the
# build tree.  A warning (an undocumented declaration, say) fails the build.
#
#   cmake --build --preset default --target docs
find_package(Doxygen QUIET)
set(KRT_DOXYFILE ${PROJECT_BINARY_DIR}/docs/Doxyfile)
set(KRT_DOCS_OUTPUT ${PROJECT_BINARY_DIR}/docs)
configure_file(${CMAKE_CURRENT_LIST_DIR}/Doxyfile.in ${KRT_DOXYFILE} @ONLY)
if(DOXYGEN_FOUND)
  add_custom_target(docs
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KRT_DOCS_OUTPUT}
    COMMAND Doxygen::doxygen ${KRT_DOXYFILE}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "API reference in ${KRT_DOCS_OUTPUT}/api"
    VERBATIM)
else()
  add_custom_target(docs
    COMMAND ${CMAKE_COMMAND} -E echo "The API reference needs doxygen (scripts/setup.sh installs it)."
    COMMAND ${CMAKE_COMMAND} -E false
    VERBATIM)
endif()
