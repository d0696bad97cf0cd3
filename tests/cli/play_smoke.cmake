# Runs "marvolt-cli play" on a script of one comment with no cable attached:
# it must say there is no device (or that the list cannot be built) and end
# with 1. Skipped where a cable is attached.
file(WRITE ${WORK}/smoke.svf "// nothing to do\n")
execute_process(COMMAND ${CLI} play ${WORK}/smoke.svf RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(code EQUAL 0)
  message(STATUS "a cable is attached: ${out}")
  return()
endif()
if(NOT code EQUAL 1)
  message(FATAL_ERROR "exit ${code}, expected 1\n${out}${err}")
endif()
if(NOT out MATCHES "Checking for FTDI devices\\.\\.\\.\n(There are no FTDI devices installed|Error in getting the number of devices)\n$")
  message(FATAL_ERROR "unexpected output:\n${out}${err}")
endif()
