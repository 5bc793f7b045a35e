# CPack: a .zip of the installed tree for Windows; on Linux a .tar.gz of it
# and the Debian packages, one per install component (see Install.cmake).
set(rvo_contact "The RaVerOdiVadevuza developers <developers@raverodivadevuza.org>")
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "The RaVerOdiVadevuza developers")
set(CPACK_PACKAGE_CONTACT ${rvo_contact})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${rvo_summary})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_SOURCE_GENERATOR "")
# Packages carry the binaries without their symbol tables.
set(CPACK_STRIP_FILES ON)
set(rvo_cpack_debian "")
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-win32)
else()
  set(CPACK_GENERATOR DEB TGZ)
  set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-Linux)
  include(${CMAKE_CURRENT_LIST_DIR}/DebianPackages.cmake)
endif()

# The same commit gives byte-identical packages (see Reproducible.cmake):
# each generator runs with the source's date, and the archives are written
# again in a fixed order with fixed owners and modes, by Python.
configure_file(${CMAKE_CURRENT_LIST_DIR}/package/CPackProject.cmake.in
               ${PROJECT_BINARY_DIR}/package/CPackProject.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/package/CPackProject.cmake)
find_program(RVO_PYTHON3 NAMES python3 DOC "The Python that writes the archives in a fixed form")
if(RVO_PYTHON3)
  set(rvo_normalize_archive ${CMAKE_CURRENT_LIST_DIR}/package/normalize-archive.py)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/package/PostBuild.cmake.in
                 ${PROJECT_BINARY_DIR}/package/PostBuild.cmake @ONLY)
  set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_BINARY_DIR}/package/PostBuild.cmake)
else()
  message(WARNING "python3 not found: the .tar.gz and .zip keep the order, owners and "
                  "modes of the machine that makes them")
endif()
include(CPack)
