# Fails unless the DLL's export table is exactly the five decorated names with
# ordinal base 1 and ordinals 1 to 5 in the sorted order of the names.
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed")
endif()

if(NOT dump MATCHES "Ordinal Base 1\n")
  message(FATAL_ERROR "ordinal base is not 1")
endif()

# Lines of the name table: "[   0] _DecryptB@16"
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)+" table "${dump}")
string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" entries "${table}")
set(expected
  "[   0] _DecryptB@16"
  "[   1] _DecryptF@16"
  "[   2] _KvDecryptBuf@16"
  "[   3] _KvDecryptFile@16"
  "[   4] _KvEncryptFile@16")
if(NOT entries STREQUAL expected)
  message(FATAL_ERROR "export table is\n  ${entries}\nexpected\n  ${expected}")
endif()

# Each name's slot in the address table: five slots, none empty.
string(REGEX MATCHALL "\\[ *[0-9]+\\] \\+base\\[ *[0-9]+\\] [0-9a-f]+ Export RVA" slots "${dump}")
list(LENGTH slots slotCount)
if(NOT slotCount EQUAL 5)
  message(FATAL_ERROR "expected 5 export address slots, found ${slotCount}")
endif()
message(STATUS "export table: ${entries}")
