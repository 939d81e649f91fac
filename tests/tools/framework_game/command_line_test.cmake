# A game program (qf_framework_game, qf_skirmhold) given a picture folder it
# cannot write to: it says which and why and exits before the game starts,
# never aborting.
# Called as: cmake -DPROGRAM=<path> -DCONTENT=<dir> -DSCRATCH=<dir> -P command_line_test.cmake
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
file(WRITE ${SCRATCH}/plain "not a folder")

# The folder is quoted so that an empty one reaches the program.
function(expect status pattern folder)
  execute_process(COMMAND ${PROGRAM} ${CONTENT} "${folder}" 1 WORKING_DIRECTORY ${SCRATCH} TIMEOUT 60
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT "${result}" STREQUAL "${status}" OR NOT err MATCHES "${pattern}" OR out MATCHES "frames, ")
    message(FATAL_ERROR "'${folder}' answered '${result}', expected ${status} and '${pattern}' before any frame\n${out}${err}")
  endif()
  if(err MATCHES "terminate called|Aborted|what\\(\\)")
    message(FATAL_ERROR "'${folder}' aborted\n${out}${err}")
  endif()
endfunction()

expect(2 "\"\" is no folder name" "")
expect(1 "plain: cannot be made a folder: " plain)
expect(1 "plain/frames: cannot be made a folder: " plain/frames)
