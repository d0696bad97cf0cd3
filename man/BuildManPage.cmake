# Builds one man page: fills in the values of this build, turns the scdoc
# source into roff and gzips it as Debian ships man pages (-n -9, so the
# same source always gives the same bytes).
#
#   cmake -DSCDOC=... -DGZIP=... -DSOURCE=x.1.scd -DPAGE=x.1 -DVERSION=...
#         -DDATA_DIR=... -DUDEV_RULES_DIR=... [-DDATE_EPOCH=...] -P BuildManPage.cmake
#
# Writes PAGE and PAGE.gz; a source scdoc refuses fails the build.
foreach(var SCDOC GZIP SOURCE PAGE VERSION DATA_DIR UDEV_RULES_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "BuildManPage.cmake needs -D${var}=...")
  endif()
endforeach()

file(READ "${SOURCE}" text)
string(REPLACE "@MARVOLT_VERSION@" "${VERSION}" text "${text}")
string(REPLACE "@MARVOLT_DATA_DIR@" "${DATA_DIR}" text "${text}")
string(REPLACE "@MARVOLT_UDEV_RULES_DIR@" "${UDEV_RULES_DIR}" text "${text}")
if(text MATCHES "@MARVOLT_[A-Z_]*@")
  message(FATAL_ERROR "${SOURCE}: ${CMAKE_MATCH_0} has no value here")
endif()
set(filled "${PAGE}.scd")
file(WRITE "${filled}" "${text}")

# scdoc dates the page from SOURCE_DATE_EPOCH, or from today without it.
if(DATE_EPOCH)
  set(ENV{SOURCE_DATE_EPOCH} "${DATE_EPOCH}")
endif()
execute_process(COMMAND "${SCDOC}" INPUT_FILE "${filled}" OUTPUT_FILE "${PAGE}"
                RESULT_VARIABLE result ERROR_VARIABLE error)
if(NOT result EQUAL 0)
  file(REMOVE "${PAGE}" "${PAGE}.gz")
  message(FATAL_ERROR "${SOURCE}: ${error}")
endif()
execute_process(COMMAND "${GZIP}" -n -9 -c "${PAGE}" OUTPUT_FILE "${PAGE}.gz" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE "${PAGE}" "${PAGE}.gz")
  message(FATAL_ERROR "gzip failed on ${PAGE}")
endif()
