# Installation and packages: the header, the shared library, fwunpack and its
# manual page, a CMake package (RaVerOdiVadevuza::RaVerOdiVadevuza) and a
# pkg-config file; CPack turns the same tree into a .tar.gz and the Debian
# packages on Linux and a .zip for Windows. Every path written into the
# package files of an installed tree is relative to its prefix, so the tree
# can be moved.
#
# Install components, one Debian package each:
#   library      the shared library               libraverodivadevuza1
#   development  header, .so link, CMake package,  libraverodivadevuza-dev
#                pkg-config file
#   tool         fwunpack, fwunpack(1), its bash   fwunpack
#                completion
#   python       the Python module, when python/  python3-fwunpack
#                installs one
#   notices      README.md and LICENSE of a plain install or archive (each
#                Debian package has its own copyright file instead)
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
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

if(WIN32)
  # The DLL alone: the linker's import library (RaVerOdiVadevuza-linker.dll.a)
  # maps the names wrongly and stays in the build tree. Callers get the one
  # dlltool makes from the import definitions, the module-definition file and,
  # for MSVC-style linkers, a .lib made from the module-definition file.
  install(FILES $<TARGET_FILE:RaVerOdiVadevuza> DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT library)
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
          DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
  # The Windows package's imported target is written by hand, to name the
  # right import library.
  rvo_path_to_prefix(rvo_package_to_prefix ${rvo_package_dir})
  configure_file(${rvo_install_templates}/RaVerOdiVadevuzaTargets-windows.cmake.in
                 ${PROJECT_BINARY_DIR}/package/RaVerOdiVadevuzaTargets.cmake @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/package/RaVerOdiVadevuzaTargets.cmake
          DESTINATION ${rvo_package_dir} COMPONENT development)
  # A Windows archive carries its notices at its top, with a word on what
  # each file is for.
  set(rvo_notice_dir .)
  configure_file(${rvo_install_templates}/README-windows.txt.in
                 ${PROJECT_BINARY_DIR}/package/README-windows.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_BINARY_DIR}/package/README-windows.txt DESTINATION . COMPONENT notices)
else()
  install(TARGETS RaVerOdiVadevuza EXPORT RaVerOdiVadevuzaTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
                  COMPONENT library NAMELINK_COMPONENT development
          INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(EXPORT RaVerOdiVadevuzaTargets
          NAMESPACE RaVerOdiVadevuza::
          DESTINATION ${rvo_package_dir} COMPONENT development)
  set(rvo_notice_dir ${CMAKE_INSTALL_DOCDIR})
endif()

# The tool links the library's layers statically: it needs no search path.
if(TARGET fwunpack)
  install(TARGETS fwunpack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
endif()
if(TARGET fwunpack AND NOT WIN32)
  # Where bash-completion looks for a command's completion, under any prefix
  # on its data path (/usr/share, /usr/local/share, ...).
  install(FILES ${PROJECT_SOURCE_DIR}/tools/completion/fwunpack
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT tool)
endif()
if(TARGET rvo_man_page)
  install(FILES $<TARGET_PROPERTY:rvo_man_page,RVO_MAN_PAGE>
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)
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
        DESTINATION ${rvo_package_dir} COMPONENT development)

# pkg-config. A staged install (DESTDIR set, as for the Debian packages) knows
# its final prefix and names it; an install straight into a prefix finds it
# from the .pc file's own place, so that the tree can be moved.
set(rvo_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
rvo_path_to_prefix(rvo_pc_to_prefix ${rvo_pc_dir})
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(rvo_pc_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(rvo_pc_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
set(rvo_pc_prefix "@rvo_pc_prefix@")
configure_file(${rvo_install_templates}/RaVerOdiVadevuza.pc.in
               ${PROJECT_BINARY_DIR}/package/RaVerOdiVadevuza.pc.in @ONLY)
install(CODE "
  if(\"\$ENV{DESTDIR}\" STREQUAL \"\")
    set(rvo_pc_prefix \"\\\${pcfiledir}/${rvo_pc_to_prefix}\")
  else()
    set(rvo_pc_prefix \"\${CMAKE_INSTALL_PREFIX}\")
  endif()
  configure_file(\"${PROJECT_BINARY_DIR}/package/RaVerOdiVadevuza.pc.in\"
                 \"${PROJECT_BINARY_DIR}/package/install/RaVerOdiVadevuza.pc\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${rvo_pc_dir}\" TYPE FILE
       FILES \"${PROJECT_BINARY_DIR}/package/install/RaVerOdiVadevuza.pc\")
" COMPONENT development)

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${rvo_notice_dir} COMPONENT notices)

# The packages are set up once everything is known, at the end of the top
# directory: a component installed by a later subdirectory (python/) gets
# its package too.
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR}
               CALL include ${PROJECT_SOURCE_DIR}/cmake/Packages.cmake)
