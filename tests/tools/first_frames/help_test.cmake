# Runs the main program with a help option in an empty directory: it must
# print its usage, answer 0 and write no file (the option is no PNG path);
# an unknown option answers 2, again writing nothing.
# Called as: cmake -DPROGRAM=<path> -DSCRATCH=<dir> -P help_test.cmake
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
foreach(option --help -h --frobnicate)
  execute_process(COMMAND ${PROGRAM} ${option} WORKING_DIRECTORY ${SCRATCH}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(option STREQUAL "--frobnicate")
    set(expected 2)
    set(text "${err}")
  else()
    set(expected 0)
    set(text "${out}")
  endif()
  if(NOT result EQUAL expected)
    message(FATAL_ERROR "${option}: answered ${result}, expected ${expected}\n${out}${err}")
  endif()
  if(NOT text MATCHES "usage: qf_first_frames")
    message(FATAL_ERROR "${option}: no usage printed\n${out}${err}")
  endif()
  file(GLOB written ${SCRATCH}/*)
  if(written)
    message(FATAL_ERROR "${option}: files written: ${written}")
  endif()
endforeach()
