# One Debian package with the viewer and the library, its headers and its
# CMake and pkg-config files: `cpack -G DEB` in a build directory.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME bmpview)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "The imagecodec authors")
set(CPACK_PACKAGE_CONTACT "imagecodec maintainers <maintainers@imagecodec.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "BMP image viewer and BMP codec library")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_PACKAGE_NAME bmpview)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
# CPack puts the summary in front as the first line; an empty line starts a
# new paragraph.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "bmpview shows one BMP image as a texture in an OpenGL window; the
mouse moves the picture and brings it nearer or farther. It reads
uncompressed BMP files of 8, 16, 24 and 32 bits per pixel and
RLE8-compressed files.

The package also holds imagecodec, the static C++20 library that reads and
writes these files, with its headers, a CMake package and a pkg-config module.")
# dpkg-shlibdeps works out the runtime libraries (libc, libGL, libGLU, GLUT).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# Stripping as Debian's own tools do it, and the files every Debian package
# carries (copyright, changelog, lintian overrides), are added to the staged
# tree just before it is packed: a plain `cmake --install` needs none of it.
find_program(IMAGECODEC_GZIP gzip REQUIRED)
set(CPACK_IMAGECODEC_STRIP "${CMAKE_STRIP}")
set(CPACK_IMAGECODEC_GZIP "${IMAGECODEC_GZIP}")
set(CPACK_IMAGECODEC_PACKAGING_DIR "${PROJECT_SOURCE_DIR}/packaging")
set(CPACK_IMAGECODEC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/DebianFiles.cmake")

include(CPack)
