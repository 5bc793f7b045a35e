# Where installed files go. On a multiarch system (Debian and its
# derivatives) the library belongs in lib/<triplet> under any prefix: Debian
# policy asks it of packages, and the dynamic linker, pkg-config and CMake
# search there under /usr/local as under /usr. Elsewhere GNUInstallDirs
# decides. A project that takes this one in as a subproject keeps its own.
if(PROJECT_IS_TOP_LEVEL AND NOT WIN32 AND CMAKE_LIBRARY_ARCHITECTURE AND EXISTS /etc/debian_version)
  set(CMAKE_INSTALL_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}" CACHE PATH
      "Object code libraries (LIBDIR)")
endif()
include(GNUInstallDirs)
