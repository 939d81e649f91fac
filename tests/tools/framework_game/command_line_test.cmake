# A program of the "<content folder> <png folder> [frames ...]" command line
# (the two games, the framework view) given a png folder it cannot use: an
# empty name is a bad command line (the usage, status 2) and a plain file
# where the folder belongs is said by name (status 1); neither aborts, and
# nothing starts.
# Called as: cmake -DPROGRAM=<path> -DSCRATCH=<dir> -P command_line_test.cmake
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
file(WRITE ${SCRATCH}/plain "not a folder")

# Checks a run's status, that stderr says the pattern, and that nothing
# aborted.
function(check what result err status pattern)
  if(NOT "${result}" STREQUAL "${status}")
    message(FATAL_ERROR "${what} answered '${result}', expected ${status}\n${err}")
  endif()
  if(NOT err MATCHES "${pattern}")
    message(FATAL_ERROR "${what} did not say '${pattern}'\n${err}")
  endif()
  if(err MATCHES "terminate called|Aborted|what\\(\\)|ERROR: AddressSanitizer")
    message(FATAL_ERROR "${what} aborted\n${err}")
  endif()
endfunction()

execute_process(COMMAND ${PROGRAM} . "" WORKING_DIRECTORY ${SCRATCH} TIMEOUT 60
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
check("an empty png folder" "${result}" "${err}" 2 "usage: ")
execute_process(COMMAND ${PROGRAM} . plain 5 WORKING_DIRECTORY ${SCRATCH} TIMEOUT 60
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
check("a plain file as png folder" "${result}" "${err}" 1 "plain: is a file, not a folder")
