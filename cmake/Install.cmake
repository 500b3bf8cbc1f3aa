# Installation: libraries, headers, a CMake package (find_package(dorvan)) and a pkg-config file.
include(CMakePackageConfigHelpers)

install(TARGETS dorvan EXPORT dorvanTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

get_property(_dorvan_headers GLOBAL PROPERTY DORVAN_PUBLIC_HEADERS)
foreach(h IN LISTS _dorvan_headers)
  get_filename_component(dir ${h} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${h} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${dir})
endforeach()

set(DORVAN_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/dorvan)
install(EXPORT dorvanTargets NAMESPACE dorvan:: DESTINATION ${DORVAN_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/dorvanConfig.cmake.in
  ${PROJECT_BINARY_DIR}/dorvanConfig.cmake INSTALL_DESTINATION ${DORVAN_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/dorvanConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/dorvanConfig.cmake ${PROJECT_BINARY_DIR}/dorvanConfigVersion.cmake
  DESTINATION ${DORVAN_CMAKE_DIR})

configure_file(${PROJECT_SOURCE_DIR}/cmake/dorvan.pc.in ${PROJECT_BINARY_DIR}/dorvan.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/dorvan.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
