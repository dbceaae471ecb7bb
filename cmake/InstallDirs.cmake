# Install directories. On Debian and its derivatives libraries go to the
# multiarch folder (lib/x86_64-linux-gnu), wherever the prefix is: that is
# where the Debian package must put them, where pkg-config looks on these
# systems, and find_package searches it under any prefix. A parent project
# chooses its own.
if(PROJECT_IS_TOP_LEVEL AND NOT DEFINED CMAKE_INSTALL_LIBDIR AND CMAKE_LIBRARY_ARCHITECTURE AND NOT CMAKE_CROSSCOMPILING
   AND CMAKE_SYSTEM_NAME STREQUAL "Linux" AND EXISTS /etc/debian_version)
  set(CMAKE_INSTALL_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}" CACHE PATH "Object code libraries (LIBDIR)")
endif()
include(GNUInstallDirs)
