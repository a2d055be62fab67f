# The API reference: Doxygen over the headers compiled code includes (krt.h,
# ka.h, kh.h, kdf.h), from their one-line comments, into docs/api of the
# build tree.  A warning (an undocumented declaration, say) fails the build.
# `cmake --install` installs it (share/doc/krt/api) once it has been built.
#
#   cmake --build --preset default --target docs
#
# With KRT_BUILD_DOCS (on in the preset "default") it is part of every build,
# so that the installation always holds it; off by default, as a build by
# hand need not have Doxygen.
option(KRT_BUILD_DOCS "Build the API reference (Doxygen) with everything else, so that it is installed" OFF)
find_package(Doxygen QUIET)
set(KRT_DOXYFILE ${PROJECT_BINARY_DIR}/docs/Doxyfile)
set(KRT_DOCS_OUTPUT ${PROJECT_BINARY_DIR}/docs)
configure_file(${CMAKE_CURRENT_LIST_DIR}/Doxyfile.in ${KRT_DOXYFILE} @ONLY)
if(KRT_BUILD_DOCS AND NOT DOXYGEN_FOUND)
  message(FATAL_ERROR "KRT_BUILD_DOCS needs doxygen (scripts/setup.sh installs it), or -DKRT_BUILD_DOCS=OFF")
endif()
if(KRT_BUILD_DOCS)
  set(KRT_DOCS_ALL ALL)
endif()
if(DOXYGEN_FOUND)
  # Made again when a header, the main page or the configuration changes; the
  # old pages go first, so that none of a removed declaration stays.  The
  # stamp is written only when Doxygen succeeded.
  add_custom_command(OUTPUT ${KRT_DOCS_OUTPUT}/api.stamp
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${KRT_DOCS_OUTPUT}/api ${KRT_DOCS_OUTPUT}/api.stamp
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KRT_DOCS_OUTPUT}
    COMMAND Doxygen::doxygen ${KRT_DOXYFILE}
    COMMAND ${CMAKE_COMMAND} -E touch ${KRT_DOCS_OUTPUT}/api.stamp
    DEPENDS ${KRT_DOXYFILE}
            ${PROJECT_SOURCE_DIR}/docs/api.md
            ${PROJECT_SOURCE_DIR}/src/krt/include/krt.h
            ${PROJECT_SOURCE_DIR}/extern/include/ka.h
            ${PROJECT_SOURCE_DIR}/extern/include/kh.h
            ${PROJECT_SOURCE_DIR}/extern/include/kdf.h
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "API reference in ${KRT_DOCS_OUTPUT}/api"
    VERBATIM)
  add_custom_target(docs ${KRT_DOCS_ALL} DEPENDS ${KRT_DOCS_OUTPUT}/api.stamp)
else()
  add_custom_target(docs
    COMMAND ${CMAKE_COMMAND} -E echo "The API reference needs doxygen (scripts/setup.sh installs it)."
    COMMAND ${CMAKE_COMMAND} -E false
    VERBATIM)
endif()
