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

# The pkg-config file finds the prefix from its own place, however deep the
# library folder is (lib/ or lib/<multiarch triplet>/); absolute folders stay absolute.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(DORVAN_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(DORVAN_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  file(RELATIVE_PATH _dorvan_up "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
  string(REGEX REPLACE "/$" "" _dorvan_up "${_dorvan_up}")
  set(DORVAN_PC_PREFIX "\${pcfiledir}/${_dorvan_up}")
  set(DORVAN_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(DORVAN_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(DORVAN_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/dorvan.pc.in ${PROJECT_BINARY_DIR}/dorvan.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/dorvan.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
