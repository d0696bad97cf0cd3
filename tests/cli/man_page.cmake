# The man pages against the programs.
#
# Options mode (-DCLI=marvolt-cli -DPAGE=marvolt-cli.1.scd, and optionally
# -DWINDOW=marvolt -DWINDOW_PAGE=marvolt.1.scd): every command that
# "marvolt-cli --help" lists has a "## command" section in the page, every long
# option its "--help" shows is written there as *--name*, and no section names
# an option its command lacks. The options of the program itself (--help,
# --version, ...) are inherited by every command and need to appear only once.
# Every long option of "marvolt --help" appears in the window's page.
#
# Render mode (-DMAN=man -DPAGES=a.1.gz;b.1.gz): man formats each built page
# without a warning.

cmake_minimum_required(VERSION 3.25)

function(help_text out)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE code OUTPUT_VARIABLE text ERROR_VARIABLE err)
  if(NOT code EQUAL 0)
    string(REPLACE ";" " " shown "${ARGN}")
    message(FATAL_ERROR "${shown} ended with ${code}\n${text}${err}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The long options of a help text's option lines ("  -o,--output TEXT ...",
# "  -v, --version ...", "  --cable <SPEC> ...").
function(long_options out text)
  set(options "")
  string(REPLACE ";" "," text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^  +(-[A-Za-z], ?)?(--[a-z][a-z0-9-]*)")
      list(APPEND options "${CMAKE_MATCH_2}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES options)
  set(${out} "${options}" PARENT_SCOPE)
endfunction()

# The text of the section "## name", up to the next heading.
function(page_section out page name)
  string(FIND "${page}" "\n## ${name}\n" start)
  if(start EQUAL -1)
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  string(SUBSTRING "${page}" ${start} -1 rest)
  string(SUBSTRING "${rest}" 1 -1 rest)
  string(FIND "${rest}" "\n#" end)
  string(SUBSTRING "${rest}" 0 ${end} section)
  set(${out} "${section}" PARENT_SCOPE)
endfunction()

set(problems "")

if(DEFINED MAN)
  foreach(built IN LISTS PAGES)
    if(NOT EXISTS "${built}")
      string(APPEND problems "${built} is not built (build the target man)\n")
      continue()
    endif()
    execute_process(COMMAND "${CMAKE_COMMAND}" -E env LC_ALL=C.UTF-8 MANWIDTH=80 MAN_KEEP_FORMATTING=
                            "${MAN}" --warnings -E UTF-8 -l "${built}"
                    RESULT_VARIABLE code OUTPUT_VARIABLE text ERROR_VARIABLE warnings)
    if(NOT code EQUAL 0 OR NOT warnings STREQUAL "" OR NOT text MATCHES "\nNAME\n")
      string(APPEND problems "man cannot format ${built} cleanly (exit ${code}):\n${warnings}")
    endif()
  endforeach()
else()
  file(READ "${PAGE}" page)
  help_text(top ${CLI} --help)
  long_options(global "${top}")
  # The command list ends at the first empty line; the cable specs follow.
  string(REGEX MATCH "\nSubcommands:\n(.*)" _ "${top}")
  string(FIND "${CMAKE_MATCH_1}" "\n\n" end)
  string(SUBSTRING "${CMAKE_MATCH_1}" 0 ${end} listed)
  string(REGEX MATCHALL "\n  [a-z][a-z-]*" commands "\n${listed}")
  string(REGEX REPLACE "\n  " "" commands "${commands}")
  if(NOT commands)
    message(FATAL_ERROR "no commands found in the help of ${CLI}:\n${top}")
  endif()

  foreach(option IN LISTS global)
    string(FIND "${page}" "*${option}*" at)
    if(at EQUAL -1)
      string(APPEND problems "the page does not describe ${option}\n")
    endif()
  endforeach()

  foreach(command IN LISTS commands)
    page_section(section "${page}" "${command}")
    if(section STREQUAL "")
      string(APPEND problems "the page has no section \"## ${command}\"\n")
      continue()
    endif()
    help_text(help ${CLI} ${command} --help)
    long_options(options "${help}")
    foreach(option IN LISTS options)
      if(option IN_LIST global)
        continue()
      endif()
      string(FIND "${section}" "*${option}*" at)
      if(at EQUAL -1)
        string(APPEND problems "${command}: ${option} is not described in its section\n")
      endif()
    endforeach()
    string(REGEX MATCHALL "\\*--[a-z][a-z0-9-]*\\*" named "${section}")
    foreach(option IN LISTS named)
      string(REPLACE "*" "" option "${option}")
      if(NOT option IN_LIST options)
        string(APPEND problems "${command}: its section names ${option}, which it does not take\n")
      endif()
    endforeach()
  endforeach()

  if(DEFINED WINDOW)
    file(READ "${WINDOW_PAGE}" window_page)
    help_text(window_help ${WINDOW} --help)
    long_options(window_options "${window_help}")
    if(NOT window_options)
      message(FATAL_ERROR "no options found in the help of ${WINDOW}:\n${window_help}")
    endif()
    foreach(option IN LISTS window_options)
      string(FIND "${window_page}" "*${option}*" at)
      if(at EQUAL -1)
        string(APPEND problems "marvolt(1) does not describe ${option}\n")
      endif()
    endforeach()
  endif()
endif()

if(NOT problems STREQUAL "")
  message(FATAL_ERROR "${problems}")
endif()
