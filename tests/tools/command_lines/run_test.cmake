# The tools given what a user mistypes: each says what is wrong with which
# file or argument and exits non-zero, none aborts or runs for ever.
# Called as: cmake -DGENERATOR=<path> -DINFO=<path> -DVIEW=<path>
#            -DSOLDIER=<path> -DFRAMEWORK_VIEW=<path> -DAI_CONTENT=<path>
#            -DAIS_WRITER=<path> -DFRAMEWORK_CONTENT=<path>
#            -DFIRST_FRAMES=<path> -DFUZZ_SEEDS=<path> -DGRAPH_GENERATOR=<path>
#            -DLIFECYCLE=<path> -DSOURCE=<dir> -DSCRATCH=<dir>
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
set(CONFIG ${SOURCE}/demo/content/config.xml)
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
expect(1 "qf_ai_content: \\.: is a folder" ${AI_CONTENT} ${LEVEL} models/arena.qfw ${CONFIG} ${NAVIGATION} . out.ais)
expect(1 "qf_ai_content: /dev/zero: not a plain file" ${AI_CONTENT} ${LEVEL} models/arena.qfw ${CONFIG} ${NAVIGATION}
       /dev/zero out.ais)
expect(1 "qf_ai_content: pipe: not a plain file" ${AI_CONTENT} pipe models/arena.qfw ${CONFIG} ${NAVIGATION} ${TREE}
       out.ais)
expect(1 "qf_ai_content: huge: larger than a tool reads" ${AI_CONTENT} ${LEVEL} models/arena.qfw ${CONFIG} huge ${TREE}
       out.ais)
expect(1 "qf_ai_content: game_wide.tree: line [0-9]+: more than 8192 nodes" ${AI_CONTENT} ${LEVEL} missing.qfw ${CONFIG}
       ${NAVIGATION} game_wide.tree out.ais)
expect(1 "qf_ai_content: wide.tree: line 8193: more than 8192 nodes" ${AI_CONTENT} ${LEVEL} missing.qfw ${CONFIG}
       ${NAVIGATION} wide.tree out.ais)
# The world the access ways are seen in: missing, a folder, a device, a pipe
# or a file past what a world can be are refused before it is loaded (and
# before the graph is computed); a file that is no world by the game's
# loader.
foreach(world_and_reason "missing.qfw: [Nn]o such file" ".: is a folder" "/dev/zero: not a plain file"
        "pipe: not a plain file" "huge: larger than a tool reads \\(2147483648 bytes")
  string(REGEX REPLACE ":.*" "" world "${world_and_reason}")
  string(REPLACE "." "\\." world_and_reason "${world_and_reason}")
  expect(1 "qf_ai_content: ${world_and_reason}" ${AI_CONTENT} ${LEVEL} ${world} ${CONFIG} ${NAVIGATION} ${TREE} out.ais)
endforeach()
expect(1 "qf_ai_content: plain: Can not load world in file plain\n.*breaks off" ${AI_CONTENT} ${LEVEL} plain ${CONFIG}
       ${NAVIGATION} ${TREE} out.ais)
# The configuration the world's scale is read from, by the game's reader:
# refused where it is no file, where the game would stop on it, where it
# makes no world, or where the scale is no size. Each says its whole reason
# and nothing after it: a reason said only of a file without a "Worlds"
# before its error is not said of the others.
file(WRITE ${SCRATCH}/no_worlds.xml "<Skirmhold><Scale value=\"2\"/></Skirmhold>\n")
file(WRITE ${SCRATCH}/broken.xml "<Skirmhold><Scale value=\"2\"/><Worlds\n")
file(WRITE ${SCRATCH}/no_level.xml "<Skirmhold><Debug/><Worlds/></Skirmhold>\n")
# Read in part with an error told, which the game plays on after but ends
# with 1: refused with the reader's error.
string(REPEAT "<a>" 100 deep)
file(WRITE ${SCRATCH}/deep.xml "<Skirmhold><Scale value=\"2\"/><Worlds/>${deep}</Skirmhold>\n")
file(WRITE ${SCRATCH}/junk.xml "<Skirmhold><Scale value=\"2\"/><Worlds/></Skirmhold>junk\n")
# Stopped before its "Worlds": the reader's reason comes first.
file(WRITE ${SCRATCH}/deep_first.xml "<Skirmhold><Scale value=\"2\"/>${deep}<Worlds/></Skirmhold>\n")
foreach(scale nan inf 0 -1)
  file(WRITE ${SCRATCH}/scale_${scale}.xml "<Skirmhold><Scale value=\"${scale}\"/><Worlds/></Skirmhold>\n")
  expect(1 "^qf_ai_content: scale_${scale}.xml: 'value' attribute of 'Scale' section is ${scale}: the world's scale must be a finite number above 0\\.\nPlease update your XML file\n$"
         ${AI_CONTENT} ${LEVEL} models/arena.qfw scale_${scale}.xml ${NAVIGATION} ${TREE} out.ais)
endforeach()
foreach(config_and_reason "missing.xml: [Nn]o such file or directory"
        "pipe: not a plain file \\(a device or a pipe is not read\\)"
        "/dev/zero: not a plain file \\(a device or a pipe is not read\\)"
        "huge: larger than a tool reads \\(2147483648 bytes, at most [0-9]+\\)"
        "no_worlds.xml: has no \"Worlds\" section: the game makes no world from it"
        "broken.xml: broken.xml line 1 column 30: unclosed token; the rest of the file is not read \\(no \"Worlds\" section before it: the game makes no world from it\\)"
        "no_level.xml: 'level' attribute not found in 'Debug' section\\.\nPlease update your XML file"
        "deep.xml: deep.xml line 1 column [0-9]+: elements nested too deep; the rest of the file is not read"
        "deep_first.xml: deep_first.xml line 1 column [0-9]+: elements nested too deep; the rest of the file is not read \\(no \"Worlds\" section before it: the game makes no world from it\\)"
        "junk.xml: junk.xml line 1 column [0-9]+: junk after document element; the rest of the file is not read")
  string(REGEX REPLACE ":.*" "" config "${config_and_reason}")
  expect(1 "^qf_ai_content: ${config_and_reason}\n$" ${AI_CONTENT} ${LEVEL} models/arena.qfw ${config} ${NAVIGATION}
         ${TREE} out.ais)
endforeach()
# The world is made at the scale in force when the configuration's "Worlds"
# opens (a later one changes nothing the world holds); a value that does not
# read as a number leaves the game's 1, as the game does.
file(WRITE ${SCRATCH}/scaled.xml "<Skirmhold><Scale value=\"2.5\"/><Worlds/><Scale value=\"7\"/></Skirmhold>\n")
file(WRITE ${SCRATCH}/unread.xml "<Skirmhold><Scale value=\"large\"/><Worlds/></Skirmhold>\n")
# The first of two "Worlds" makes the world, at its scale; the second goes
# on filling it.
file(WRITE ${SCRATCH}/two_worlds.xml
     "<Skirmhold><Scale value=\"2.5\"/><Worlds/><Scale value=\"7\"/><Worlds/></Skirmhold>\n")
# A coarser graph than the game's, with short routes on its points, keeps the
# runs short.
file(WRITE ${SCRATCH}/coarse.txt "spacing 4\nheight 0.9\nclearance 0.4\nbody 1.8\n"
     "route level0 cyclic\n  walk -21 -15\n  walk -10 -16\nroute level1 cyclic\n  walk 14 -8\n  walk 21 -7\n"
     "route level2 cyclic\n  walk -10 20\n  walk -23 23\n")
foreach(config_and_scale "scaled.xml;2.5" "unread.xml;1" "two_worlds.xml;2.5")
  list(GET config_and_scale 0 config)
  list(GET config_and_scale 1 scale)
  execute_process(COMMAND ${AI_CONTENT} ${LEVEL} models/arena.qfw ${config} coarse.txt ${TREE} scaled.ais
                  WORKING_DIRECTORY ${SCRATCH} TIMEOUT 120 RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0 OR NOT out MATCHES "scaled.ais: [0-9]+ graph vertices.*, world scale ${scale}\n")
    message(FATAL_ERROR "qf_ai_content over ${config} answered '${result}', expected world scale ${scale}\n${out}${err}")
  endif()
endforeach()
# An empty name is refused by the argument's name, as a bad command line.
set(arguments "${LEVEL}" models/arena.qfw "${CONFIG}" "${NAVIGATION}" "${TREE}" out.ais)
set(names "level description" "generated world" "configuration" "navigation" "tree" "output .ais")
foreach(position RANGE 5)
  foreach(k RANGE 5)
    list(GET arguments ${k} a${k})
  endforeach()
  set(a${position} "")
  list(GET names ${position} name)
  execute_process(COMMAND ${AI_CONTENT} "${a0}" "${a1}" "${a2}" "${a3}" "${a4}" "${a5}" WORKING_DIRECTORY ${SCRATCH}
                  TIMEOUT 60 RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 2 OR NOT err MATCHES "^qf_ai_content: the ${name} is an empty name\nusage: qf_ai_content")
    message(FATAL_ERROR "qf_ai_content with an empty ${name} answered '${result}'\n${out}${err}")
  endif()
endforeach()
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

# The tools that write into a folder refuse an empty folder name (which
# would write into the root) by the argument's name, as a bad command line;
# the framework content also names a plain file in its way.
foreach(row "qf_framework_content;content folder;${FRAMEWORK_CONTENT}"
            "qf_fuzz_seeds;seed directory;${FUZZ_SEEDS}"
            "qf_graph_generator;output folder;${GRAPH_GENERATOR}")
  list(GET row 0 name)
  list(GET row 1 what)
  list(GET row 2 program)
  execute_process(COMMAND ${program} "" WORKING_DIRECTORY ${SCRATCH} TIMEOUT 120
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 2 OR NOT err MATCHES "^${name}: the ${what} is an empty name\nusage: ${name}")
    message(FATAL_ERROR "${name} with an empty folder answered '${result}'\n${out}${err}")
  endif()
endforeach()
expect(1 "qf_framework_content: plain: is a file, not a folder" ${FRAMEWORK_CONTENT} plain)
expect(1 "qf_framework_content: plain/deeper: the folder cannot be made" ${FRAMEWORK_CONTENT} plain/deeper)

# The first frames say a frame they cannot write on stderr.
expect(1 "qf_first_frames: plain/last.png: the last frame could not be written" ${FIRST_FRAMES} plain/last.png)

# Every tool takes -h and --help for its usage (on stdout, status 0) and
# refuses any other word starting with '-' with its usage on stderr (status
# 2), before it reads or writes anything: the option alone, and where the
# tool would take a name (@ below). Run in an empty folder, which stays
# empty: no folder or file named after the option.
file(WRITE ${SCRATCH}/config.tree "element Config\n")
set(options_folder ${SCRATCH}/options)
file(MAKE_DIRECTORY ${options_folder})
function(answers_options name)
  list(GET ARGN 0 program)
  foreach(option -h --help -x)
    list(TRANSFORM ARGN REPLACE "^@$" "${option}" OUTPUT_VARIABLE whole)
    set(alone ${program} ${option})
    set(forms alone)
    if(NOT whole STREQUAL alone)
      list(APPEND forms whole)
    endif()
    foreach(form IN LISTS forms)
      set(line ${${form}})
      execute_process(COMMAND ${line} WORKING_DIRECTORY ${options_folder} TIMEOUT 60
                      RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
      if(option STREQUAL "-x")
        set(expected 2)
        set(said "${err}")
        set(silent "${out}")
        set(pattern "^${name}: unknown option -x\nusage: ${name}")
      else()
        set(expected 0)
        set(said "${out}")
        set(silent "${err}")
        set(pattern "^usage: ${name}")
      endif()
      if(NOT "${result}" STREQUAL "${expected}" OR NOT said MATCHES "${pattern}" OR NOT silent STREQUAL "")
        message(FATAL_ERROR "'${line}' answered '${result}', expected ${expected} and '${pattern}'\n${out}${err}")
      endif()
      file(GLOB written ${options_folder}/*)
      if(written)
        message(FATAL_ERROR "'${line}' wrote ${written}")
      endif()
    endforeach()
  endforeach()
endfunction()
answers_options(qf_ai_content ${AI_CONTENT} ${LEVEL} ${SCRATCH}/models/arena.qfw ${CONFIG} ${NAVIGATION} ${TREE} @)
answers_options(qf_ais_writer_tool ${AIS_WRITER} ${SCRATCH}/config.tree @)
answers_options(qf_framework_content ${FRAMEWORK_CONTENT} @)
answers_options(qf_fuzz_seeds ${FUZZ_SEEDS} @)
answers_options(qf_graph_generator ${GRAPH_GENERATOR} . @)
answers_options(qf_level_generator ${GENERATOR} ${LEVEL} @)
answers_options(qf_level_info ${INFO} @)
answers_options(qf_level_view ${VIEW} ${SCRATCH}/models/arena.qfw @ 2)
answers_options(qf_soldier_generator ${SOLDIER} @)
answers_options(qf_framework_view ${FRAMEWORK_VIEW} ${SCRATCH} @ 2)
answers_options(qf_first_frames ${FIRST_FRAMES} --window @)
answers_options(qf_lifecycle ${LIFECYCLE} @)
file(REMOVE ${SCRATCH}/huge ${SCRATCH}/pipe)
