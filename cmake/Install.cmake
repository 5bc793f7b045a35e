# Installation and packages: the header, the shared library, fwunpack, a CMake
# package (RaVerOdiVadevuza::RaVerOdiVadevuza) and a pkg-config file; CPack
# turns the same tree into a .deb and a .tar.gz on Linux and a .zip for
# Windows. Every path written into the package files is relative to the
# installed prefix, so an installed or unpacked tree can be moved.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(rvo_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/${PROJECT_NAME})
set(rvo_summary "Library and tool that turn packed firmware images back into plain images")
# How to get from a directory of the installed tree to its prefix.
function(rvo_path_to_prefix out dir)
  file(RELATIVE_PATH path ${CMAKE_INSTALL_PREFIX}/${dir} ${CMAKE_INSTALL_PREFIX})
  string(REGEX REPLACE "/$" "" path "${path}")
  set(${out} "${path}" PARENT_SCOPE)
endfunction()
set(rvo_install_templates ${CMAKE_CURRENT_LIST_DIR}/install)

install(FILES ${PROJECT_SOURCE_DIR}/include/RaVerOdiVadevuza.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

if(WIN32)
  # The DLL alone: the linker's import library (RaVerOdiVadevuza-linker.dll.a)
  # maps the names wrongly and stays in the build tree. Callers get the one
  # dlltool makes from the import definitions, the module-definition file and,
  # for MSVC-style linkers, a .lib made from the module-definition file.
  install(FILES $<TARGET_FILE:RaVerOdiVadevuza> DESTINATION ${CMAKE_INSTALL_BINDIR})
  set(rvo_mingw_import_library ${PROJECT_BINARY_DIR}/interface/libRaVerOdiVadevuza.dll.a)
  set(rvo_msvc_import_library ${PROJECT_BINARY_DIR}/interface/RaVerOdiVadevuza.lib)

  # llvm-dlltool treats the "==" import names of the import definitions as
  # weak aliases and would leave the real imports out; lld-link, given only the
  # export definitions, writes an MSVC-style import library whose members
  # import the decorated names as they stand (_DecryptB@16, by name).
  find_program(RVO_LLD_LINK NAMES lld-link lld-link-14
               DOC "lld-link, which makes the MSVC-style import library")
  set(rvo_installed_import_libraries ${rvo_mingw_import_library})
  if(RVO_LLD_LINK)
    set(rvo_export_def ${PROJECT_SOURCE_DIR}/interface/RaVerOdiVadevuza.def)
    add_custom_command(
      OUTPUT ${rvo_msvc_import_library}
      COMMAND ${RVO_LLD_LINK} -machine:x86 -def:${rvo_export_def}
              -implib:${rvo_msvc_import_library}
      DEPENDS ${rvo_export_def}
      COMMENT "Import library for MSVC-style linkers of RaVerOdiVadevuza.dll")
    list(APPEND rvo_installed_import_libraries ${rvo_msvc_import_library})
  else()
    message(WARNING "lld-link not found: the package will have no RaVerOdiVadevuza.lib")
  endif()
  # Built by default, since the install rules below take them.
  add_custom_target(rvo_import_libraries ALL DEPENDS ${rvo_installed_import_libraries})
  add_dependencies(rvo_import_libraries rvo_import_library)

  install(FILES ${rvo_installed_import_libraries}
                ${PROJECT_SOURCE_DIR}/interface/RaVerOdiVadevuza.def
          DESTINATION ${CMAKE_INSTALL_LIBDIR})
  # The Windows package's imported target is written by hand, to name the
  # right import library.
  rvo_path_to_prefix(rvo_package_to_prefix ${rvo_package_dir})
  configure_file(${rvo_install_templates}/RaVerOdiVadevuzaTargets-windows.cmake.in
                 ${PROJECT_BINARY_DIR}/package/RaVerOdiVadevuzaTargets.cmake @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/package/RaVerOdiVadevuzaTargets.cmake
          DESTINATION ${rvo_package_dir})
  # A Windows archive carries its notices at its top.
  set(rvo_notice_dir .)
else()
  set_target_properties(RaVerOdiVadevuza PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR})
  install(TARGETS RaVerOdiVadevuza EXPORT RaVerOdiVadevuzaTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(EXPORT RaVerOdiVadevuzaTargets
          NAMESPACE RaVerOdiVadevuza::
          DESTINATION ${rvo_package_dir})
  set(rvo_notice_dir ${CMAKE_INSTALL_DOCDIR})
endif()

# The tool links the library's layers statically: it needs no search path.
if(TARGET fwunpack)
  install(TARGETS fwunpack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

configure_package_config_file(
  ${rvo_install_templates}/RaVerOdiVadevuzaConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/RaVerOdiVadevuzaConfig.cmake
  INSTALL_DESTINATION ${rvo_package_dir})
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/package/RaVerOdiVadevuzaConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/RaVerOdiVadevuzaConfig.cmake
              ${PROJECT_BINARY_DIR}/package/RaVerOdiVadevuzaConfigVersion.cmake
        DESTINATION ${rvo_package_dir})

# pkg-config: the prefix is found from the .pc file's own place.
set(rvo_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
rvo_path_to_prefix(rvo_pc_to_prefix ${rvo_pc_dir})
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(rvo_pc_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(rvo_pc_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
configure_file(${rvo_install_templates}/RaVerOdiVadevuza.pc.in
               ${PROJECT_BINARY_DIR}/package/RaVerOdiVadevuza.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/RaVerOdiVadevuza.pc DESTINATION ${rvo_pc_dir})

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${rvo_notice_dir})

# Packages.
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "The RaVerOdiVadevuza developers")
set(CPACK_PACKAGE_CONTACT "The RaVerOdiVadevuza developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${rvo_summary})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_SOURCE_GENERATOR "")
# Packages carry the binaries without their symbol tables.
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-win32)
else()
  set(CPACK_GENERATOR DEB TGZ)
  set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-Linux)
  set(CPACK_DEBIAN_PACKAGE_NAME raverodivadevuza)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION libs)
  find_program(RVO_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(RVO_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
  endif()
  # Registers the library's SONAME and runs ldconfig on install and removal.
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
endif()
include(CPack)
