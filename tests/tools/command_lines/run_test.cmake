# The tools given what a user mistypes: each says what is wrong with which
# file or argument and exits non-zero, none aborts or runs for ever.
# Called as: cmake -DGENERATOR=<path> -DINFO=<path> -DVIEW=<path>
#            -DSOLDIER=<path> -DFRAMEWORK_VIEW=<path> -DSOURCE=<dir>
#            -DSCRATCH=<dir> -P run_test.cmake
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
file(WRITE ${SCRATCH}/plain "not a folder")
execute_process(COMMAND ${GENERATOR} ${SOURCE}/demo/content/arena.level models WORKING_DIRECTORY ${SCRATCH}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the generator answered ${result}\n${out}${err}")
endif()

# Runs the command; it must end with the status and say the pattern on
# stderr, within 60 s, without an abort's words.
function(expect status pattern)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${SCRATCH} TIMEOUT 60
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT "${result}" STREQUAL "${status}")
    message(FATAL_ERROR "'${ARGN}' answered '${result}', expected ${status}\n${out}${err}")
  endif()
  if(NOT err MATCHES "${pattern}")
    message(FATAL_ERROR "'${ARGN}' did not say '${pattern}'\n${out}${err}")
  endif()
  if(err MATCHES "terminate called|Aborted|what\\(\\)")
    message(FATAL_ERROR "'${ARGN}' aborted\n${out}${err}")
  endif()
endfunction()

expect(1 "qf_level_info: \\.: is a folder" ${INFO} .)
expect(1 "/dev/zero: not a plain file" ${INFO} /dev/zero)
expect(1 "missing.qfw: [Nn]o such file" ${INFO} missing.qfw)
expect(1 "qf_level_view: \\.: is a folder" ${VIEW} . out 2)
expect(1 "plain: is a file, not a folder" ${VIEW} models/arena.qfw plain 2)
expect(2 "the frame count \"1e3\" is not a whole number" ${VIEW} models/arena.qfw out 1e3)
expect(2 "the frame count \"4294967297\" is not a whole number" ${VIEW} models/arena.qfw out 4294967297)
expect(2 "the frame count \"0\" is not a whole number" ${VIEW} models/arena.qfw out 0)
expect(1 "plain: is a file, not a folder" ${FRAMEWORK_VIEW} . plain 2)
expect(2 "frames \"1e3\" is not a whole number" ${FRAMEWORK_VIEW} . out 1e3)
expect(1 "plain: is a file, not a folder" ${SOLDIER} plain)
# An empty folder name is a bad command line (quoted, so that it reaches the
# program).
execute_process(COMMAND ${FRAMEWORK_VIEW} . "" 2 WORKING_DIRECTORY ${SCRATCH} TIMEOUT 60
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 2 OR NOT err MATCHES "usage: qf_framework_view")
  message(FATAL_ERROR "qf_framework_view with an empty png folder answered '${result}'\n${out}${err}")
endif()
expect(1 "plain/soldier: " ${SOLDIER} plain/soldier)

# The soldier generator makes a missing folder, as the other tools do, and
# prints its role lines only once everything is written.
execute_process(COMMAND ${SOLDIER} new/soldier WORKING_DIRECTORY ${SCRATCH}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0 OR NOT EXISTS ${SCRATCH}/new/soldier/soldier_blue.qfm OR NOT out MATCHES "<Animation role=")
  message(FATAL_ERROR "qf_soldier_generator into a missing folder answered ${result}\n${out}${err}")
endif()
