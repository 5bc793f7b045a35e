# The Debian packages, named and laid out as Debian policy asks: one package
# per install component, each with its extended description, a DEP-5
# copyright file and changelog.Debian.gz in /usr/share/doc/PACKAGE. The
# archive and a plain install take no Debian files: those are installed for
# a component's own package only (EXCLUDE_FROM_ALL).
set(rvo_deb_source raverodivadevuza)
set(rvo_deb_release 1)
set(rvo_deb_version ${PROJECT_VERSION}-${rvo_deb_release})
set(rvo_deb_library libraverodivadevuza${PROJECT_VERSION_MAJOR})

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${rvo_deb_release})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${rvo_contact})
set(CPACK_DEBIAN_PACKAGE_SOURCE ${rvo_deb_source})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
find_program(RVO_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NOT RVO_DPKG_SHLIBDEPS)
  message(WARNING "dpkg-shlibdeps not found (Debian package dpkg-dev): "
                  "the packages will name their C and C++ runtimes by hand")
  set(rvo_runtime_depends "libc6, libgcc-s1, libstdc++6")
endif()

# The files every package carries in its documentation directory.
set(rvo_deb_files ${PROJECT_BINARY_DIR}/debian)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${rvo_deb_files}/copyright @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${rvo_deb_files}/changelog.Debian @ONLY)
find_program(RVO_GZIP gzip REQUIRED)
execute_process(COMMAND ${RVO_GZIP} -9nc ${rvo_deb_files}/changelog.Debian
                OUTPUT_FILE ${rvo_deb_files}/changelog.Debian.gz
                COMMAND_ERROR_IS_FATAL ANY)

# rvo_debian_package(COMPONENT NAME SECTION DESCRIPTION DEPENDS): the package
# that holds COMPONENT. DESCRIPTION's first line is the synopsis, the rest
# the extended description; DEPENDS is added to what dpkg-shlibdeps finds.
macro(rvo_debian_package component name section description depends)
  string(TOUPPER ${component} rvo_upper)
  list(APPEND CPACK_COMPONENTS_ALL ${component})
  set(CPACK_DEBIAN_${rvo_upper}_PACKAGE_NAME ${name})
  set(CPACK_DEBIAN_${rvo_upper}_PACKAGE_SECTION ${section})
  set(CPACK_DEBIAN_${rvo_upper}_DESCRIPTION "${description}")
  if(RVO_DPKG_SHLIBDEPS AND NOT "${component}" STREQUAL "library")
    set(CPACK_DEBIAN_${rvo_upper}_PACKAGE_SHLIBDEPS ON)
  endif()
  set(rvo_depends "${depends}")
  if(rvo_runtime_depends AND NOT "${component}" STREQUAL "development")
    list(PREPEND rvo_depends ${rvo_runtime_depends})
  endif()
  list(JOIN rvo_depends ", " CPACK_DEBIAN_${rvo_upper}_PACKAGE_DEPENDS)
  install(FILES ${rvo_deb_files}/copyright ${rvo_deb_files}/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${name}
          COMPONENT ${component} EXCLUDE_FROM_ALL)
  # lintian's overrides, each with its reason on the line above.
  file(WRITE ${rvo_deb_files}/${component}/${name} "\
# Packaged outside the Debian archive: there is no ITP bug to close.
${name}: initial-upload-closes-no-bugs
")
  install(FILES ${rvo_deb_files}/${component}/${name}
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
          COMPONENT ${component} EXCLUDE_FROM_ALL)
endmacro()

set(rvo_about "\
The library decodes packed firmware images: a payload of up to 65,535 bytes
followed by a 1024-byte trailer that carries the substitution table through
which the payload is encoded, a flag byte and a saved 16-byte patch region.
It decodes such images in memory or from file to file, computes the image's
CRC-16 (CCITT-FALSE) values on the way, and converts Intel HEX files to flat
BIN images.")

set(CPACK_COMPONENTS_ALL "")
rvo_debian_package(library ${rvo_deb_library} libs "\
library that turns packed firmware images back into plain images
${rvo_about}

This package holds the shared library, which exports five C functions." "")
# The library package declares its SONAME in its own shlibs file and has
# ldconfig run by trigger. Its runtime dependencies come from dpkg-shlibdeps
# at packaging time (CPackDebian.cmake): CPack's own run of it
# would also give the package maintainer scripts that call ldconfig.
file(WRITE ${rvo_deb_files}/library/shlibs
     "libRaVerOdiVadevuza ${PROJECT_VERSION_MAJOR} ${rvo_deb_library} (>= ${PROJECT_VERSION})\n")
file(WRITE ${rvo_deb_files}/library/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA
    ${rvo_deb_files}/library/shlibs ${rvo_deb_files}/library/triggers)
file(GENERATE OUTPUT ${rvo_deb_files}/library/path CONTENT "$<TARGET_FILE:RaVerOdiVadevuza>")
# Read by cpack through Packages.cmake's project file.
set(rvo_cpack_debian ${rvo_deb_files}/CPackDebian.cmake)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/CPackDebian.cmake.in ${rvo_cpack_debian} @ONLY)

rvo_debian_package(development lib${rvo_deb_source}-dev libdevel "\
development files of the packed firmware image library
${rvo_about}

This package holds what programs need to be built against the library: the
C header RaVerOdiVadevuza.h, the link to the shared library, a CMake package
(target RaVerOdiVadevuza::RaVerOdiVadevuza) and a pkg-config file." "${rvo_deb_library} (= ${rvo_deb_version})")

rvo_debian_package(tool fwunpack utils "\
command-line tool that shows, checks and decodes packed firmware images
fwunpack runs the decode of packed firmware images from a shell: it shows
what an image's trailer holds and the CRC-16 values decoding computes,
writes the plain payload with or without its patch region restored,
converts Intel HEX files to flat BIN images, and prints and checks
CRC-16/CCITT-FALSE values of files in the list form of sha256sum.

This package holds the tool, its manual page and its bash completion." "${rvo_deb_library} (= ${rvo_deb_version})")

# The Python module's package, when python/ installs the python component.
get_cmake_property(rvo_components COMPONENTS)
if("python" IN_LIST rvo_components)
  set(rvo_python_depends "${rvo_deb_library} (= ${rvo_deb_version})")
  if(NOT DEFINED Python3_VERSION_MINOR AND Python3_EXECUTABLE)
    # python/ found Python in its own directory: ask the interpreter.
    execute_process(COMMAND ${Python3_EXECUTABLE} -c "import sys; print(sys.version_info[1])"
                    OUTPUT_VARIABLE Python3_VERSION_MINOR OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(Python3_VERSION_MAJOR 3)
  endif()
  if(Python3_VERSION_MINOR MATCHES "^[0-9]+$")
    # An extension module is built for one Python 3 version.
    math(EXPR rvo_next_minor "${Python3_VERSION_MINOR} + 1")
    list(APPEND rvo_python_depends
         "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}~)"
         "python3 (<< ${Python3_VERSION_MAJOR}.${rvo_next_minor})")
  else()
    list(APPEND rvo_python_depends python3)
  endif()
  rvo_debian_package(python python3-fwunpack python "\
Python module that decodes and inspects packed firmware images
${rvo_about}

This package holds the Python 3 module, which calls the library in process." "${rvo_python_depends}")
  # Byte-code is compiled when the package is configured and removed before
  # it goes (as Debian's Python packages do with py3compile and py3clean):
  # dpkg knows only the files it unpacked, so the __pycache__ directories
  # that an import writes would otherwise outlive the package.
  set(rvo_python_package python3-fwunpack)
  foreach(script postinst prerm)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/python-${script}.in
                   ${rvo_deb_files}/python/${script} @ONLY)
    list(APPEND CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA ${rvo_deb_files}/python/${script})
  endforeach()
endif()
