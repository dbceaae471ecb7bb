# Installed layout: the library as a CMake package and a pkg-config module,
# and, with the viewer, its desktop entry, icon, manual page and sample image.
# Every path below is relative to the prefix, so an installed tree still works
# after it has been moved and CPack can place it under /usr.
include(CMakePackageConfigHelpers)

foreach(dir IN ITEMS CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_INCLUDEDIR)
  if(IS_ABSOLUTE "${${dir}}")
    message(FATAL_ERROR "${dir} must be relative to the install prefix, so that the installed package stays relocatable.")
  endif()
endforeach()

set(IMAGECODEC_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/imagecodec")

install(EXPORT imagecodecTargets
  NAMESPACE imagecodec::
  FILE imagecodecTargets.cmake
  DESTINATION "${IMAGECODEC_CMAKE_DIR}"
)
configure_package_config_file(cmake/imagecodecConfig.cmake.in
  "${PROJECT_BINARY_DIR}/imagecodecConfig.cmake"
  INSTALL_DESTINATION "${IMAGECODEC_CMAKE_DIR}"
  NO_SET_AND_CHECK_MACRO
)
# Before 1.0 a minor release may break the interface, so only patch releases
# of the same minor version count as compatible.
write_basic_package_version_file("${PROJECT_BINARY_DIR}/imagecodecConfigVersion.cmake"
  VERSION "${PROJECT_VERSION}"
  COMPATIBILITY SameMinorVersion
)
install(FILES
  "${PROJECT_BINARY_DIR}/imagecodecConfig.cmake"
  "${PROJECT_BINARY_DIR}/imagecodecConfigVersion.cmake"
  DESTINATION "${IMAGECODEC_CMAKE_DIR}"
)

# pkg-config finds the prefix from the module's own place (${pcfiledir}).
set(IMAGECODEC_PC_TO_PREFIX "/prefix")
cmake_path(RELATIVE_PATH IMAGECODEC_PC_TO_PREFIX BASE_DIRECTORY "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig")
configure_file(cmake/imagecodec.pc.in "${PROJECT_BINARY_DIR}/imagecodec.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/imagecodec.pc"
  DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig"
)

if(IMAGECODEC_BUILD_VIEWER)
  install(FILES packaging/bmpview.desktop DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
  install(FILES packaging/bmpview.svg DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
  install(FILES data/Earth_10.bmp DESTINATION "${CMAKE_INSTALL_DATADIR}/bmpview")

  # Manual pages are installed compressed; -n leaves out the time stamp so
  # that two builds give the same bytes.
  find_program(IMAGECODEC_GZIP gzip REQUIRED)
  set(manPage "${PROJECT_BINARY_DIR}/bmpview.1.gz")
  add_custom_command(OUTPUT "${manPage}"
    COMMAND "${IMAGECODEC_GZIP}" -9 -n -c "${PROJECT_SOURCE_DIR}/packaging/bmpview.1" > "${manPage}"
    DEPENDS packaging/bmpview.1
    COMMENT "Compressing the bmpview manual page"
    VERBATIM
  )
  add_custom_target(bmpview_manpage ALL DEPENDS "${manPage}")
  install(FILES "${manPage}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
endif()
