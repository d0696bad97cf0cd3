# Warning set shared by every target of the project.
function(marvolt_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(MARVOLT_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
