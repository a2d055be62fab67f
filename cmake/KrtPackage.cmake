# The installed package: a CMake package (find_package(krt CONFIG) gives
# krt::krt, krt::host, krt::khost and krt_add_module()) and a pkg-config
# file (krt.pc).  Both find their prefix relative to their own place, so an
# installation can be moved, or made with `cmake --install --prefix DIR`.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KRT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/krt)

install(EXPORT krtTargets NAMESPACE krt:: DESTINATION ${KRT_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/krtConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/krtConfig.cmake
  INSTALL_DESTINATION ${KRT_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/krtConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/package/krtConfig.cmake
    ${PROJECT_BINARY_DIR}/package/krtConfigVersion.cmake
    ${CMAKE_CURRENT_LIST_DIR}/krtModule.cmake
  DESTINATION ${KRT_CMAKE_DIR})

# krt.pc: its prefix is reached from its own folder (${pcfiledir}).
file(RELATIVE_PATH KRT_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" KRT_PC_TO_PREFIX "${KRT_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/krt.pc.in ${PROJECT_BINARY_DIR}/package/krt.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/krt.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The documentation: the pages of docs/ and, once `docs` has been built, the
# API reference.
install(FILES
    ${PROJECT_SOURCE_DIR}/README.md
    ${PROJECT_SOURCE_DIR}/docs/guide.md
    ${PROJECT_SOURCE_DIR}/docs/host.md
    ${PROJECT_SOURCE_DIR}/docs/data-files.md
    ${PROJECT_SOURCE_DIR}/docs/decisions.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_BINARY_DIR}/docs/api/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/api OPTIONAL)
