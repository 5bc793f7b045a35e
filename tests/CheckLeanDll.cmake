# Fails unless the DLL needs and sets up no more than its own code asks for:
# - every import is in the allow-list ALLOW ("DLL function" lines), none by
#   ordinal, none delay-loaded;
# - no TLS directory (implicit TLS in a DLL loaded by LoadLibrary fails
#   before Vista, and its callbacks run code on every thread's start);
# - no static constructors: the DLL has no start-up code that would run
#   them (the link map MAP shows what went into the constructor list);
# - PE header OS and subsystem versions 5.1 (Windows XP);
# - at most MAX_SIZE bytes, when given (the stripped release build).
cmake_policy(VERSION 3.25)

foreach(required OBJDUMP DLL ALLOW MAP)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "CheckLeanDll.cmake needs -D${required}=...")
  endif()
endforeach()

execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed")
endif()
set(failures "")

# The allow-list, as "DLL function" entries; the DLL name compared in any case.
file(STRINGS ${ALLOW} allowLines)
set(allowed "")
foreach(line IN LISTS allowLines)
  if(line MATCHES "^([^ #]+) ([^ ]+)$")
    string(TOLOWER "${CMAKE_MATCH_1}" dllName)
    list(APPEND allowed "${dllName} ${CMAKE_MATCH_2}")
  elseif(NOT line MATCHES "^(#.*)?$")
    message(FATAL_ERROR "${ALLOW}: not a \"DLL function\" line: ${line}")
  endif()
endforeach()

# The import tables: a "DLL Name: X" line, a column header, then one line per
# function ("\t<vma>\t <hint>  <name>") up to a blank line.
string(REGEX MATCH "The Import Tables[^\n]*\n(.*)" imports "${dump}")
string(REGEX REPLACE "\nThe (Export|Delay Import) Tables.*" "" imports "${imports}")
string(REPLACE "\n" ";" importLines "${imports}")
set(currentDll "")
set(imported "")
foreach(line IN LISTS importLines)
  if(line MATCHES "DLL Name: (.+)$")
    string(TOLOWER "${CMAKE_MATCH_1}" currentDll)
  elseif(currentDll STREQUAL "" OR line MATCHES "^[ \t]*(vma:.*)?$")
    if(line MATCHES "^[ \t]*$")
      set(currentDll "")
    endif()
  elseif(line MATCHES "^\t[0-9a-f]+\t +[0-9]+ +([A-Za-z_][A-Za-z0-9_@?$]*)$")
    list(APPEND imported "${currentDll} ${CMAKE_MATCH_1}")
  else()
    list(APPEND failures "an import that is not by name, from ${currentDll}: ${line}")
  endif()
endforeach()
list(LENGTH imported importCount)
if(importCount EQUAL 0)
  list(APPEND failures "no imports found: has the form of objdump -p changed?")
endif()
foreach(entry IN LISTS imported)
  if(NOT entry IN_LIST allowed)
    list(APPEND failures "import not in the allow-list: ${entry}")
  endif()
endforeach()

# Data directories 9 (TLS) and d (delay imports) must be empty:
# "Entry 9 00000000 00000000 Thread Storage Directory [.tls]".
foreach(directory "9;Thread Storage" "d;Delay Import")
  list(GET directory 0 index)
  list(GET directory 1 what)
  if(NOT dump MATCHES "\nEntry ${index} ([0-9a-f]+) ([0-9a-f]+) ${what}")
    list(APPEND failures "data directory ${index} (${what}) not found")
  elseif(NOT "${CMAKE_MATCH_1}${CMAKE_MATCH_2}" MATCHES "^0+$")
    list(APPEND failures "the DLL has a ${what} directory")
  endif()
endforeach()

foreach(field MajorOSystemVersion MinorOSystemVersion MajorSubsystemVersion MinorSubsystemVersion)
  string(REGEX MATCH "\n${field}[ \t]+([0-9]+)" found "${dump}")
  set(value "${CMAKE_MATCH_1}")
  if(field MATCHES "^Major")
    set(expected 5)
  else()
    set(expected 1)
  endif()
  if(NOT value STREQUAL expected)
    list(APPEND failures "${field} is '${value}', expected ${expected}")
  endif()
endforeach()

# Between __CTOR_LIST__'s two end markers the map lists each object file's
# .ctors input section; an empty list has none.
file(READ ${MAP} map)
string(REGEX MATCH "__CTOR_LIST__ = \\.\n[^\n]*LONG 0xf+\n(.*)" afterStart "${map}")
string(REGEX REPLACE "\n[^\n]*LONG 0x0\n.*" "" constructorList "${CMAKE_MATCH_1}")
if(afterStart STREQUAL "")
  list(APPEND failures "no constructor list found in ${MAP}")
elseif(constructorList MATCHES "(^|\n) \\.[^\n]*")
  list(APPEND failures "static constructors that nothing would run: ${CMAKE_MATCH_0}")
endif()

file(SIZE ${DLL} size)
if(DEFINED MAX_SIZE AND NOT MAX_SIZE STREQUAL "" AND size GREATER MAX_SIZE)
  list(APPEND failures "the DLL is ${size} bytes, over its budget of ${MAX_SIZE}")
endif()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "${DLL}:\n  ${text}")
endif()
set(unused "")
foreach(entry IN LISTS allowed)
  if(NOT entry IN_LIST imported)
    list(APPEND unused "${entry}")
  endif()
endforeach()
message(STATUS "${importCount} imports, all allowed; no TLS directory, no constructors; "
               "OS version 5.1; ${size} bytes")
if(unused)
  message(STATUS "allowed but not imported (the list may be trimmed): ${unused}")
endif()
