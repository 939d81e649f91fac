# A game program's (qf_framework_game, qf_skirmhold) command line and what
# its run says: a picture folder it cannot make is refused, saying which and
# why, before the game starts, never aborting; a command line it cannot take
# is refused with what was wrong and the usage; help is answered wherever it
# is asked for; a frame count alone times the game without pictures; the
# folder is made at the first frame and holds that run's frames alone; a
# frame that cannot be written fails the run by its name; --window without
# a display says so first.
# Called as: cmake -DPROGRAM=<path> -DCONTENT=<dir> -DSCRATCH=<dir> -P command_line_test.cmake
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
file(WRITE ${SCRATCH}/plain "not a folder")
file(CREATE_LINK ${SCRATCH}/nowhere ${SCRATCH}/dangling SYMBOLIC)

# The folder is quoted so that an empty one reaches the program. Nothing
# is made.
function(expect status pattern folder)
  file(GLOB before LIST_DIRECTORIES true RELATIVE ${SCRATCH} ${SCRATCH}/*)
  execute_process(COMMAND ${PROGRAM} ${CONTENT} "${folder}" 1 WORKING_DIRECTORY ${SCRATCH} TIMEOUT 60
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  file(GLOB after LIST_DIRECTORIES true RELATIVE ${SCRATCH} ${SCRATCH}/*)
  if(NOT "${result}" STREQUAL "${status}" OR NOT err MATCHES "${pattern}" OR out MATCHES "frames, ")
    message(FATAL_ERROR "'${folder}' answered '${result}', expected ${status} and '${pattern}' before any frame\n${out}${err}")
  endif()
  if(err MATCHES "terminate called|Aborted|what\\(\\)")
    message(FATAL_ERROR "'${folder}' aborted\n${out}${err}")
  endif()
  if(NOT before STREQUAL after)
    message(FATAL_ERROR "'${folder}' was refused but made '${after}' of '${before}'")
  endif()
endfunction()

expect(2 "^qf_[a-z_]+: \"\" is no folder name\nusage: " "")
expect(1 "^qf_[a-z_]+: plain: cannot be made a folder: a file has that name\n$" plain)
expect(1 "^qf_[a-z_]+: plain/frames: cannot be made a folder: Not a directory\n$" plain/frames)
expect(1 "^qf_[a-z_]+: plain/frames/deeper: cannot be made a folder: Not a directory\n$" plain/frames/deeper)
expect(1 "^qf_[a-z_]+: dangling: cannot be made a folder: a link to nothing has that name\n$" dangling)
expect(1 "^qf_[a-z_]+: dangling/frames: cannot be made a folder: a link to nothing is in its path\n$" dangling/frames)

# Help asked for either way, wherever it stands: the usage on the standard
# output, status 0, nothing else said, nothing played or made. The usage
# says --frames counts headless frames only, and that a png folder loses
# the frames an earlier run left there.
foreach(asked "--help" "-h" "--window;-h" "CONTENT;-h" "CONTENT;frames;--help" "CONTENT;frames;2;-h"
              "--frames;2;--help" "--window;CONTENT;frames;--window;-h")
  string(REPLACE "CONTENT" "${CONTENT}" asked "${asked}")
  execute_process(COMMAND ${PROGRAM} ${asked} WORKING_DIRECTORY ${SCRATCH} TIMEOUT 60
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REPLACE "\n" " " usage "${out}")
  if(NOT result EQUAL 0 OR NOT out MATCHES "^usage: [a-z_]+ \\[--window\\]" OR NOT err STREQUAL ""
     OR NOT usage MATCHES "--frames <n> gives the number of headless frames \\(1 to 100000\\); in a window the game plays until Escape\\."
     OR NOT usage MATCHES "At the first frame the frame_NNNNN\\.png files an earlier run left in the png folder are removed; nothing else there is touched\\.")
    message(FATAL_ERROR "'${asked}' answered '${result}', expected 0 and the usage alone\n${out}${err}")
  endif()
  if(EXISTS ${SCRATCH}/frames)
    message(FATAL_ERROR "'${asked}' asked for help but made the folder 'frames'")
  endif()
endforeach()

# A frame count without a picture folder: the game alone, nothing written.
# A count that is no count, or a second count, is the user's to mend.
execute_process(COMMAND ${PROGRAM} --frames 2 ${CONTENT} WORKING_DIRECTORY ${SCRATCH} TIMEOUT 120
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0 OR NOT out MATCHES "\n2 frames, " OR out MATCHES "frames written")
  message(FATAL_ERROR "--frames 2 without a folder answered '${result}'\n${out}${err}")
endif()
# The png folder is made at the first frame, its parents too. Before it,
# the frame files an earlier run left there ("frame_" and five digits,
# plain files) are removed and nothing else is: after the run the folder
# holds this run's frames and what else it held, and the run says where
# its frames went.
file(MAKE_DIRECTORY ${SCRATCH}/stale/frame_00007.png ${SCRATCH}/stale/deeper)
foreach(name frame_00000.png frame_00001.png frame_00002.png frame_00005.png frame_00299.png)
  file(WRITE ${SCRATCH}/stale/${name} "an earlier run's")
endforeach()
set(keep frame_1.png frame_0000x.png frame_00001.png.bak frame_123456.png frame_0003.png Frame_00003.png frame_00004.PNG
         xframe_00004.png notes.txt deeper/frame_00006.png)
foreach(name ${keep})
  file(WRITE ${SCRATCH}/stale/${name} "kept")
endforeach()
file(CREATE_LINK notes.txt ${SCRATCH}/stale/frame_00008.png SYMBOLIC)
list(APPEND keep deeper frame_00007.png frame_00008.png)
foreach(folder stale new/deeper)
  execute_process(COMMAND ${PROGRAM} ${CONTENT} ${folder} 2 WORKING_DIRECTORY ${SCRATCH} TIMEOUT 120
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(FIND "${out}" "\nframes written to ${SCRATCH}/${folder}\n" said)
  if(NOT result EQUAL 0 OR said EQUAL -1)
    message(FATAL_ERROR "2 frames into '${folder}' answered '${result}', expected 0 and where they went\n${out}${err}")
  endif()
  set(expected frame_00000.png frame_00001.png)
  if(folder STREQUAL "stale")
    list(APPEND expected ${keep})
  endif()
  file(GLOB_RECURSE held LIST_DIRECTORIES true RELATIVE ${SCRATCH}/${folder} ${SCRATCH}/${folder}/*)
  list(SORT held)
  list(SORT expected)
  if(NOT held STREQUAL expected)
    message(FATAL_ERROR "2 frames into '${folder}' left '${held}', expected '${expected}'")
  endif()
  foreach(frame frame_00000.png frame_00001.png)
    file(READ ${SCRATCH}/${folder}/${frame} signature LIMIT 4 HEX)
    if(NOT signature STREQUAL "89504e47")
      message(FATAL_ERROR "'${folder}/${frame}' is not this run's picture")
    endif()
  endforeach()
endforeach()
foreach(name ${keep})
  if(NOT IS_DIRECTORY ${SCRATCH}/stale/${name})
    file(READ ${SCRATCH}/stale/${name} text)
    if(NOT text STREQUAL "kept")
      message(FATAL_ERROR "'stale/${name}' was changed: '${text}'")
    endif()
  endif()
endforeach()

# Each row: the words (CONTENT: the content folder; NONE: no word at
# all), then what the program says was wrong, in one line before the
# usage. An option after the content folder is misplaced, not a folder to
# fill; an unknown one before it (a single dash too) is no content folder,
# and help asked for after it is not answered, as the tools have it; a
# refused command line makes no folder.
set(count "takes a whole number from 1 to 100000")
foreach(row "--frames;0;CONTENT|--frames ${count}: 0" "--frames;x;CONTENT|--frames ${count}: x"
            "--frames|--frames ${count}: none follows" "--window;--frames|--frames ${count}: none follows"
            "--frames;CONTENT|--frames ${count}: CONTENT"
            "--frames;100001;CONTENT|--frames ${count}: 100001" "--frames;-3;CONTENT|--frames ${count}: -3"
            "--frames;99999999999999999999;CONTENT|--frames ${count}: 99999999999999999999"
            "--frames;2;--frames;3;CONTENT|--frames given twice" "--window;--window;CONTENT|--window given twice"
            "--frames;2;CONTENT;frames;3|the frame count given twice: --frames and 3"
            "CONTENT;frames;x|the frame count ${count}: x" "CONTENT;frames;0|the frame count ${count}: 0"
            "CONTENT;frames;-3|the frame count ${count}: -3"
            "CONTENT;--frames;3|--frames must come before the content folder"
            "CONTENT;--window|--window must come before the content folder"
            "CONTENT;frames;--window|--window must come before the content folder"
            "CONTENT;frames;3;extra|too many words: extra" "CONTENT;frames;3;extra;more|too many words: extra"
            "-x;CONTENT|unknown option -x" "--bogus;CONTENT|unknown option --bogus" "-;CONTENT|unknown option -"
            "-x;--help;CONTENT|unknown option -x" "-x;CONTENT;frames|unknown option -x"
            "--window;-x;CONTENT|unknown option -x" "CONTENT;-x|unknown option -x"
            "CONTENT;--bogus;2|unknown option --bogus" "CONTENT;frames;2;--bogus|unknown option --bogus"
            "NONE|no content folder given" "--window|no content folder given")
  string(FIND "${row}" "|" bar)
  string(SUBSTRING "${row}" 0 ${bar} args)
  math(EXPR bar "${bar} + 1")
  string(SUBSTRING "${row}" ${bar} -1 reason)
  string(REPLACE "CONTENT" "${CONTENT}" args "${args}")
  string(REPLACE "CONTENT" "${CONTENT}" reason "${reason}")
  if(args STREQUAL "NONE")
    set(args "")
  endif()
  execute_process(COMMAND ${PROGRAM} ${args} WORKING_DIRECTORY ${SCRATCH} TIMEOUT 60
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 2 OR NOT out STREQUAL "")
    message(FATAL_ERROR "'${args}' answered '${result}', expected 2 and nothing played\n${out}${err}")
  endif()
  string(REGEX MATCH "^qf_[a-z_]+: ([^\n]*)\nusage: " said "${err}")
  if(NOT CMAKE_MATCH_1 STREQUAL reason)
    message(FATAL_ERROR "'${args}' said '${CMAKE_MATCH_1}', expected '${reason}' then the usage\n${err}")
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
