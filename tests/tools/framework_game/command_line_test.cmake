# A game program's (qf_framework_game, qf_skirmhold) command line and what
# its run says: a picture folder it cannot make is refused, saying which and
# why, before the game starts, never aborting; a frame count alone times the
# game without pictures; a frame that cannot be written fails the run by its
# name; --window without a display says so first.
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

# Help asked for either way: the usage on the standard output, status 0,
# nothing else said, nothing played or made.
foreach(asked --help -h)
  execute_process(COMMAND ${PROGRAM} ${asked} WORKING_DIRECTORY ${SCRATCH} TIMEOUT 60
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0 OR NOT out MATCHES "^usage: [a-z_]+ \\[--window\\]" OR NOT err STREQUAL "")
    message(FATAL_ERROR "'${asked}' answered '${result}', expected 0 and the usage alone\n${out}${err}")
  endif()
endforeach()

# A frame count without a picture folder: the game alone, nothing written.
# A count that is no count, or a second count, is the user's to mend.
execute_process(COMMAND ${PROGRAM} --frames 2 ${CONTENT} WORKING_DIRECTORY ${SCRATCH} TIMEOUT 120
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0 OR NOT out MATCHES "\n2 frames, " OR out MATCHES "frames written")
  message(FATAL_ERROR "--frames 2 without a folder answered '${result}'\n${out}${err}")
endif()
# An option after the content folder is misplaced, not a folder to fill;
# an unknown one before it (a single dash too) is no content folder; a
# refused command line makes no folder.
foreach(args "--frames;0" "--frames;x" "--frames" "--frames;2;--frames;3" "--frames;2;CONTENT;frames;3"
             "--frames;100001" "--frames;-3" "--frames;99999999999999999999"
             "CONTENT;--frames;3" "CONTENT;--window" "CONTENT;frames;--window" "CONTENT;frames;x"
             "-x" "--bogus" "-x;CONTENT;frames" "--window;-h" "CONTENT;-x" "CONTENT;-h" "CONTENT;frames;-3")
  string(REPLACE "CONTENT" "${CONTENT}" args "${args}")
  if(NOT args MATCHES "${CONTENT}")
    list(APPEND args ${CONTENT})
  endif()
  execute_process(COMMAND ${PROGRAM} ${args} WORKING_DIRECTORY ${SCRATCH} TIMEOUT 60
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 2 OR NOT err MATCHES "usage: " OR out MATCHES "frames, ")
    message(FATAL_ERROR "'${args}' answered '${result}', expected 2 and the usage before any frame\n${out}${err}")
  endif()
  foreach(made frames --frames --window -x -h)
    if(EXISTS ${SCRATCH}/${made})
      message(FATAL_ERROR "'${args}' was refused but made the folder '${made}'")
    endif()
  endforeach()
endforeach()

# A frame that cannot be written (a folder in its place, a full disk): the
# run names the frame's file and the reason and fails; it never says the
# frames were written.
function(expect_unwritten frame reason)
  execute_process(COMMAND ${PROGRAM} ${CONTENT} ${SCRATCH}/unwritten 3 WORKING_DIRECTORY ${SCRATCH} TIMEOUT 120
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 1 OR NOT err MATCHES "unwritten/${frame}: ${reason}" OR out MATCHES "frames written")
    message(FATAL_ERROR "${frame} unwritable answered '${result}', expected 1 naming it with '${reason}'\n${out}${err}")
  endif()
endfunction()
file(REMOVE_RECURSE ${SCRATCH}/unwritten)
file(MAKE_DIRECTORY ${SCRATCH}/unwritten/frame_00000.png)
expect_unwritten(frame_00000.png "Is a directory")
file(REMOVE_RECURSE ${SCRATCH}/unwritten)
file(MAKE_DIRECTORY ${SCRATCH}/unwritten)
file(CREATE_LINK /dev/full ${SCRATCH}/unwritten/frame_00001.png SYMBOLIC)
expect_unwritten(frame_00001.png "No space left on device")

# --window without a display, or with one that names no server: the
# program says so first, in its own words, and runs headless; no display
# library speaks before it. The output streams are read as one, in order.
foreach(env "--unset=DISPLAY;--unset=WAYLAND_DISPLAY" "DISPLAY=:517;--unset=WAYLAND_DISPLAY;--unset=XDG_RUNTIME_DIR")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${env}
                          "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/../../scripts/display_leaks.supp:print_suppressions=0"
                          ${PROGRAM} --window --frames 1 ${CONTENT}
                  WORKING_DIRECTORY ${SCRATCH} TIMEOUT 120 RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT result EQUAL 0 OR NOT out MATCHES "^[a-z_]+: no display: the game runs headless\n" OR NOT out MATCHES "\n1 frames, ")
    message(FATAL_ERROR "--window with '${env}' answered '${result}', expected the program's 'no display' first\n${out}")
  endif()
endforeach()
