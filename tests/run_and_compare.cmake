# Runs a program (through an emulator when one is given) and compares its standard output, with
# CR LF folded to LF, and its exit code with the expected ones.
#   cmake -DPROGRAM=... [-DEMULATOR=...] [-DARGS=a;b] -DEXPECTED=file -DEXPECTED_EXIT=n -P run_and_compare.cmake
execute_process(COMMAND ${EMULATOR} ${PROGRAM} ${ARGS}
                OUTPUT_VARIABLE output
                RESULT_VARIABLE exit_code
                TIMEOUT 120)
string(REPLACE "\r\n" "\n" output "${output}")
file(READ "${EXPECTED}" expected)
set(failed FALSE)
if(NOT "${exit_code}" STREQUAL "${EXPECTED_EXIT}")
  message(SEND_ERROR "exit code ${exit_code}, expected ${EXPECTED_EXIT}")
  set(failed TRUE)
endif()
if(NOT "${output}" STREQUAL "${expected}")
  message(SEND_ERROR "standard output differs from ${EXPECTED}:\n---- got ----\n${output}\n---- expected ----\n${expected}")
  set(failed TRUE)
endif()
if(failed)
  message(FATAL_ERROR "${PROGRAM} ${ARGS}: mismatch")
endif()
