# Runs xgettext over the sources named in FILES (one path a line, relative to
# the working directory) into OUTPUT. The message ids carry the program's CR
# LF line ends on purpose, so xgettext's warning about '\r' is left out;
# anything else it says is shown, and a failure fails the build.
execute_process(
  COMMAND ${XGETTEXT} --language=C++ --from-code=UTF-8 --keyword=Tr --keyword=N_ --keyword=TrC:1c,2
          --keyword=TrN:1,2 --no-location --package-name=marvolt --files-from=${FILES} --output=${OUTPUT}
  RESULT_VARIABLE result
  ERROR_VARIABLE said)
string(REGEX REPLACE "[^\n]*warning: internationalized messages should not contain the '\\\\r' escape sequence\n" ""
       said "${said}")
if(said)
  message(WARNING "${said}")
endif()
if(NOT result EQUAL 0)
  message(FATAL_ERROR "xgettext failed")
endif()
