# The same commit builds to the same bytes, wherever and whenever it is
# built: the one time the build records (the PE time stamp, the manual
# page's date, the packages' member times) is the source's own date, and no
# file records the directories it was built in.
#
# The source's date, in seconds since 1970 (RVO_SOURCE_DATE_EPOCH):
# SOURCE_DATE_EPOCH from the environment when it is set, the time of the
# commit checked out otherwise, and none in a tree without its git history
# (such as an unpacked source archive) or where git cannot read it. With
# none, the PE files carry no time stamp and the manual page and packages
# take the time they are made.
function(rvo_source_date_epoch out)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
      message(FATAL_ERROR "SOURCE_DATE_EPOCH is '$ENV{SOURCE_DATE_EPOCH}', not a number of seconds")
    endif()
    set(${out} "$ENV{SOURCE_DATE_EPOCH}" PARENT_SCOPE)
    return()
  endif()
  set(${out} "" PARENT_SCOPE)
  # Only this tree's own history: an unpacked archive inside another
  # repository must not take that repository's commit.
  find_package(Git QUIET)
  if(NOT GIT_FOUND OR NOT EXISTS ${PROJECT_SOURCE_DIR}/.git)
    return()
  endif()
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
                  RESULT_VARIABLE failed OUTPUT_VARIABLE epoch ERROR_VARIABLE reason
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(failed OR NOT epoch MATCHES "^[0-9]+$")
    string(STRIP "${reason}" reason)
    message(STATUS "No commit time from git (${reason}): the build records no source date")
    return()
  endif()
  set(${out} ${epoch} PARENT_SCOPE)
  # A new commit or checkout configures again, so that a build directory
  # kept across commits records the commit it builds.
  foreach(ref HEAD logs/HEAD)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} rev-parse --git-path ${ref}
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(path)
      get_filename_component(path "${path}" ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR})
      if(EXISTS "${path}")
        set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${path}")
      endif()
    endif()
  endforeach()
endfunction()

rvo_source_date_epoch(RVO_SOURCE_DATE_EPOCH)
if(RVO_SOURCE_DATE_EPOCH)
  message(STATUS "Source date: ${RVO_SOURCE_DATE_EPOCH}")
  # The prefix of a command that must see the source's date (help2man, the
  # PE linker); empty when there is none.
  set(RVO_WITH_SOURCE_DATE ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${RVO_SOURCE_DATE_EPOCH})
else()
  set(RVO_WITH_SOURCE_DATE "")
endif()
# What depends on the date depends on this file, which changes only when the
# date does (the manual page is made again then).
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/source-date-epoch CONTENT "${RVO_SOURCE_DATE_EPOCH}\n")
set(RVO_SOURCE_DATE_FILE ${PROJECT_BINARY_DIR}/source-date-epoch)

# The GNU linker for PE stamps the file header and the export directory with
# the time it runs, or with SOURCE_DATE_EPOCH from its environment, and
# computes the header's checksum over the result.
if(WIN32 AND NOT MSVC)
  if(RVO_SOURCE_DATE_EPOCH)
    foreach(lang C CXX)
      list(PREPEND CMAKE_${lang}_LINKER_LAUNCHER ${RVO_WITH_SOURCE_DATE})
    endforeach()
  else()
    add_link_options(LINKER:--no-insert-timestamp)
  endif()
endif()

# Source and build paths as the compiler records them (debug information,
# __FILE__): relative to the trees. The build tree's map comes last, so that
# it is the one that applies to a build tree inside the source tree.
if(NOT MSVC)
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.>"
                      "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_BINARY_DIR}=build>")
endif()

# Directories made by an install, and so in the packages, have the same
# modes whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
