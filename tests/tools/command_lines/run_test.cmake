# The tools given what a user mistypes: each says what is wrong with which
# file or argument and exits non-zero, none aborts or runs for ever.
# Called as: cmake -DGENERATOR=<path> -DINFO=<path> -DVIEW=<path>
#            -DSOLDIER=<path> -DFRAMEWORK_VIEW=<path> -DAI_CONTENT=<path>
#            -DAIS_WRITER=<path> -DFRAMEWORK_CONTENT=<path>
#            -DFIRST_FRAMES=<path> -DSOURCE=<dir> -DSCRATCH=<dir>
#            -P run_test.cmake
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

# The AI content step and the .AIS writer read their inputs through the
# tools' bounded reader: a folder, a device, a pipe and a file past the
# bound are refused before anything is read; a description past the nodes
# the game can use is refused at its line.
set(LEVEL ${SOURCE}/demo/content/arena.level)
set(NAVIGATION ${SOURCE}/demo/content/ai/navigation.txt)
set(TREE ${SOURCE}/demo/content/ai/skirmhold.tree)
execute_process(COMMAND mkfifo ${SCRATCH}/pipe RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "mkfifo failed")
endif()
# Sparse: 2 GiB long, next to nothing on disk.
execute_process(COMMAND truncate -s 2G ${SCRATCH}/huge RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "truncate failed")
endif()
string(REPEAT "  element task\n" 9000 tasks)
file(WRITE ${SCRATCH}/wide.tree "element Config\n${tasks}")
# The game's own tree with the same many more: refused at its line before
# anything is computed for it (the world the access ways would be seen in
# is missing, and not looked for).
file(READ ${TREE} game_tree)
file(WRITE ${SCRATCH}/game_wide.tree "${game_tree}${tasks}")
expect(1 "qf_ai_content: \\.: is a folder" ${AI_CONTENT} ${LEVEL} models/arena.qfw ${NAVIGATION} . out.ais)
expect(1 "qf_ai_content: /dev/zero: not a plain file" ${AI_CONTENT} ${LEVEL} models/arena.qfw ${NAVIGATION} /dev/zero out.ais)
expect(1 "qf_ai_content: pipe: not a plain file" ${AI_CONTENT} pipe models/arena.qfw ${NAVIGATION} ${TREE} out.ais)
expect(1 "qf_ai_content: huge: larger than a tool reads" ${AI_CONTENT} ${LEVEL} models/arena.qfw huge ${TREE} out.ais)
expect(1 "qf_ai_content: game_wide.tree: line [0-9]+: more than 8192 nodes" ${AI_CONTENT} ${LEVEL} missing.qfw
       ${NAVIGATION} game_wide.tree out.ais)
expect(1 "qf_ai_content: wide.tree: line 8193: more than 8192 nodes" ${AI_CONTENT} ${LEVEL} missing.qfw ${NAVIGATION}
       wide.tree out.ais)
# The world the access ways are seen in: missing, or a file that is no world.
expect(1 "qf_ai_content: missing.qfw: Can not load world in file missing.qfw\n.*does not open" ${AI_CONTENT} ${LEVEL}
       missing.qfw ${NAVIGATION} ${TREE} out.ais)
expect(1 "qf_ai_content: plain: Can not load world in file plain\n.*breaks off" ${AI_CONTENT} ${LEVEL} plain ${NAVIGATION}
       ${TREE} out.ais)
expect(1 "qf_ais_writer_tool: \\.: is a folder" ${AIS_WRITER} . out.ais)
expect(1 "qf_ais_writer_tool: /dev/zero: not a plain file" ${AIS_WRITER} /dev/zero out.ais)
expect(1 "qf_ais_writer_tool: pipe: not a plain file" ${AIS_WRITER} pipe out.ais)
expect(1 "qf_ais_writer_tool: huge: larger than a tool reads" ${AIS_WRITER} huge out.ais)
expect(1 "qf_ais_writer_tool: missing.txt: No such file" ${AIS_WRITER} missing.txt out.ais)
expect(1 "qf_ais_writer_tool: wide.tree: line 8193: more than 8192 nodes" ${AIS_WRITER} wide.tree out.ais)
file(WRITE ${SCRATCH}/blocks.tree "element Config\n  rawdata huge\n")
expect(1 "qf_ais_writer_tool: huge: larger than a tool reads" ${AIS_WRITER} blocks.tree out.ais)
if(EXISTS ${SCRATCH}/out.ais)
  message(FATAL_ERROR "a refused description left out.ais")
endif()
# A level of more materials than a level can use is refused at its line.
set(materials "")
foreach(i RANGE 1 1000)
  string(APPEND materials "material m${i} tiles 112233 445566 1\n")
endforeach()
file(WRITE ${SCRATCH}/materials.level "${materials}floor m1 0 0 1 1\n")
expect(1 "line 65: more than 64 materials" ${GENERATOR} materials.level many)

# The framework content refuses an empty folder name (which would write into
# the root's fonts and models) and names a plain file in its way.
execute_process(COMMAND ${FRAMEWORK_CONTENT} "" WORKING_DIRECTORY ${SCRATCH} TIMEOUT 60
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 2 OR NOT err MATCHES "the content folder is an empty name")
  message(FATAL_ERROR "qf_framework_content with an empty folder answered '${result}'\n${out}${err}")
endif()
expect(1 "qf_framework_content: plain: is a file, not a folder" ${FRAMEWORK_CONTENT} plain)
expect(1 "qf_framework_content: plain/deeper: the folder cannot be made" ${FRAMEWORK_CONTENT} plain/deeper)

# The first frames say a frame they cannot write on stderr.
expect(1 "qf_first_frames: plain/last.png: the last frame could not be written" ${FIRST_FRAMES} plain/last.png)
file(REMOVE ${SCRATCH}/huge ${SCRATCH}/pipe)
