# Compares the defined global dynamic symbols of LIBRARY (its exports; a
# local entry of the dynamic table is none) with the global names of the
# version script MAP.
find_program(NM nm REQUIRED)
execute_process(COMMAND ${NM} -D --defined-only --extern-only --format=just-symbols ${LIBRARY}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" exported "${symbols}")
list(SORT exported)

file(READ ${MAP} script)
string(REGEX REPLACE ".*global:(.*)local:.*" "\\1" globals "${script}")
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*" expected "${globals}")
list(LENGTH expected count)
if(count EQUAL 0)
  message(FATAL_ERROR "no global names in ${MAP}")
endif()
list(SORT expected)

if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "exported: ${exported}\nexpected: ${expected}")
endif()
