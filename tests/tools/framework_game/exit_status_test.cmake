# The game's exit status over configurations a user gets wrong: a run that
# told an error ("Error: " on the error output, or an error box) ends with
# 1 after its frames; warnings alone keep 0; a start-up refused (the user's
# soldier not made, the world's scale refused, the level, a model, a clip
# or the font not loaded) writes no frame, says that none was played, and
# ends with 1.
# Each case plays a copy of the build's content folder with one edit of its
# config.xml (and, for a few, a file of the copy added or put aside).
# Called as: cmake -DPROGRAM=<path> -DCONTENT=<dir> -DSCRATCH=<dir> -DAIS_WRITER=<qf_ais_writer_tool>
#                  -P exit_status_test.cmake
file(REMOVE_RECURSE ${SCRATCH})
file(COPY ${CONTENT}/ DESTINATION ${SCRATCH}/content)
file(READ ${CONTENT}/config.xml config)
set(frames 3)

# expect(<case> <from> <to> <status> <frames written> <line>...): config.xml
# with its first <from> made <to> (the whole file when <from> is "*"),
# played for the frames into a folder of its own; the status, the frames written and each line (a regular
# expression over the output streams together, or over the standard output
# alone when written "1><expression>", the error output alone when
# "2><expression>") as given; a line written "!<expression>" must match
# nowhere. The run says where its frames went when it wrote some; when it
# wrote none it says nothing of them and makes no folder. Every case runs:
# each one that fails says so.
function(expect what from to status written)
  if(from STREQUAL "*")
    file(WRITE ${SCRATCH}/content/config.xml "${to}")
  else()
    string(FIND "${config}" "${from}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${what}: config.xml holds no '${from}'")
    endif()
    string(LENGTH "${from}" length)
    string(SUBSTRING "${config}" 0 ${at} head)
    math(EXPR rest "${at} + ${length}")
    string(SUBSTRING "${config}" ${rest} -1 tail)
    file(WRITE ${SCRATCH}/content/config.xml "${head}${to}${tail}")
  endif()
  string(MAKE_C_IDENTIFIER "${what}" folder)
  execute_process(COMMAND ${PROGRAM} ${SCRATCH}/content ${SCRATCH}/${folder} ${frames} TIMEOUT 300
                  RESULT_VARIABLE result OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
  set(out "${stdout}${stderr}")
  file(GLOB pictures ${SCRATCH}/${folder}/frame_*.png)
  list(LENGTH pictures count)
  if(NOT "${result}" STREQUAL "${status}" OR NOT count EQUAL written)
    message(SEND_ERROR "${what}: answered '${result}' with ${count} frames written, expected ${status} with "
                        "${written}\n${out}")
  endif()
  string(FIND "${out}" "frames written to ${SCRATCH}/${folder}\n" said)
  if(written EQUAL 0 AND (EXISTS ${SCRATCH}/${folder} OR out MATCHES "frames written to"))
    message(SEND_ERROR "${what}: no frame written, but the folder made or said\n${out}")
  elseif(written GREATER 0 AND said EQUAL -1)
    message(SEND_ERROR "${what}: ${written} frames written, not said where\n${out}")
  endif()
  foreach(line IN LISTS ARGN)
    if(line MATCHES "^!")
      string(SUBSTRING "${line}" 1 -1 absent)
      if(out MATCHES "${absent}")
        message(SEND_ERROR "${what}: a line matching '${absent}'\n${out}")
      endif()
    elseif(line MATCHES "^([12])>")
      string(SUBSTRING "${line}" 2 -1 present)
      set(stream stdout)
      if(line MATCHES "^2>")
        set(stream stderr)
      endif()
      if(NOT "${${stream}}" MATCHES "${present}")
        message(SEND_ERROR "${what}: no line matching '${present}' on ${stream}\nstdout:\n${stdout}\nstderr:\n${stderr}")
      endif()
    elseif(NOT out MATCHES "${line}")
      message(SEND_ERROR "${what}: no line matching '${line}'\n${out}")
    endif()
  endforeach()
endfunction()

# graph_block_cut(<name> <bytes>): the game's AI data written to the
# content copy as <name> with its graph block (its first raw-data block) cut
# to its first <bytes> bytes, under the chunk header the AI data writer
# gives a block of that size.
function(graph_block_cut name bytes)
  set(ais ${CONTENT}/data/skirmhold.ais)
  file(READ ${ais} hex HEX)
  string(HEX "Halvern Spatial graph" tag)
  string(FIND "${hex}" "${tag}" at)
  math(EXPR odd "${at} % 2")
  if(at LESS 24 OR odd)
    message(FATAL_ERROR "${ais} holds no graph block")
  endif()
  math(EXPR body "${at} / 2")
  math(EXPR header "${body} - 12")
  # The block's length: its chunk header's second word, little-endian.
  math(EXPR word "(${body} - 8) * 2")
  string(SUBSTRING "${hex}" ${word} 8 length)
  string(REGEX REPLACE "(..)(..)(..)(..)" "\\4\\3\\2\\1" length "${length}")
  math(EXPR after "${body} + 0x${length} + 1")
  math(EXPR end "${body} + ${bytes}")
  file(WRITE ${SCRATCH}/block.bin "")
  if(bytes GREATER 0)
    execute_process(COMMAND head -c ${end} ${ais} COMMAND tail -c ${bytes} OUTPUT_FILE ${SCRATCH}/block.bin)
  endif()
  file(WRITE ${SCRATCH}/block.tree "element Graph\n  rawdata ${SCRATCH}/block.bin\n")
  execute_process(COMMAND ${AIS_WRITER} ${SCRATCH}/block.tree ${SCRATCH}/block.ais RESULT_VARIABLE result
                  ERROR_VARIABLE err)
  math(EXPR chunk "12 + ${bytes}")
  execute_process(COMMAND head -c ${header} ${ais} OUTPUT_FILE ${SCRATCH}/before.bin)
  execute_process(COMMAND tail -c ${chunk} ${SCRATCH}/block.ais OUTPUT_FILE ${SCRATCH}/chunk.bin)
  execute_process(COMMAND tail -c +${after} ${ais} OUTPUT_FILE ${SCRATCH}/after.bin)
  file(SIZE ${SCRATCH}/block.bin cut)
  if(NOT result EQUAL 0 OR NOT cut EQUAL bytes)
    message(FATAL_ERROR "${name} not made: ${result}, a block of ${cut} bytes\n${err}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E cat ${SCRATCH}/before.bin ${SCRATCH}/chunk.bin ${SCRATCH}/after.bin
                  OUTPUT_FILE ${SCRATCH}/content/${name})
endfunction()

# The content as built: no error, no warning.
expect("the content as built" "<Characters" "<Characters" 0 ${frames} "1>soldiers: 14, enemies killed: 0\n")
# Warnings only: a lift naming no switch runs free.
expect("a lift naming no switch" "switch=\"LiftSwitch\"" "switch=\"NoSuchSwitch\"" 0 ${frames}
       "2>Warning: 'NoSuchSwitch' is no switch named before this lift\\.")
# Errors the game plays on after.
expect("no AI data file where the configuration says" "data\\skirmhold.ais" "data\\missing.ais" 1 ${frames}
       "2>Error: The AI data file 'data.missing\\.ais' cannot be opened")
string(REPEAT "d/" 150 long)
expect("an AI data path too long" "data\\skirmhold.ais" "${long}skirmhold.ais" 1 ${frames}
       "2>Error: The configuration's AI data path \\(Application, AIData path\\) is too long: 313 characters, at most 255")
# AI data whose graph block is empty, or cut to its first 1000 bytes so
# that its vertex count claims more than it holds: the world is refused in
# one error line, not soldier by soldier as each is left without his AI.
graph_block_cut(emptygraph.ais 0)
expect("the AI data's graph block empty" "data\\skirmhold.ais" "emptygraph.ais" 1 ${frames}
       "2>Error: The AI data file 'emptygraph\\.ais' is refused: graph 'DenseGraph': its block is empty\n"
       "!Error: .*Error: " "!makes no entity" "!Warning: ")
graph_block_cut(lyinggraph.ais 1000)
expect("the AI data's graph block claiming more than it holds" "data\\skirmhold.ais" "lyinggraph.ais" 1 ${frames}
       "2>Error: The AI data file 'lyinggraph\\.ais' is refused: graph 'DenseGraph': its vertex count [0-9]+ is more than the 967 bytes left in it hold\n"
       "!Error: .*Error: " "!makes no entity" "!Warning: ")
expect("another file as the AI data" "data\\skirmhold.ais" "config.xml" 1 ${frames}
       "2>Error: The AI data file 'config\\.xml' is refused")
expect("a soldier outside the walls" "<InitialPosition x=\"14\" y=\"0\" z=\"-8\"/>"
       "<InitialPosition x=\"40\" y=\"0\" z=\"-8\"/>" 1 ${frames}
       "2>Error: Soldier2 is not made: his start \\(40, 0, -8\\) lies outside the level's walls"
       "1>soldiers: 13, enemies killed: 0\n")
string(REPEAT "<a>" 100 deep)
expect("the configuration nested too deep" "</Skirmhold>" "${deep}</Skirmhold>" 1 ${frames}
       "2>Error: config.xml line [0-9]+ column [0-9]+: elements nested too deep")
# Start-up refused: no frame, and the summary says so instead of counting
# or listing soldiers that never played.
set(unplayed "1>(^|\n)no frame was played\n" "!soldiers: " "!AI entities:" "![A-Za-z0-9]+ at \\(")
expect("the user's soldier outside the walls" "<InitialPosition x=\"0\" y=\"0\" z=\"-26\"/>"
       "<InitialPosition x=\"0\" y=\"0\" z=\"-60\"/>" 1 0
       "2>qf_skirmhold: Player is not made: his start \\(0, 0, -60\\) lies outside the level's walls" ${unplayed})
expect("the level missing" "models\\arena.qfw" "models\\missing.qfw" 1 0
       "2>Can not load world in file models.missing\\.qfw" ${unplayed})
expect("the level refused" "models\\arena.qfw" "models\\crate.qfm" 1 0
       "2>Can not load world in file models.crate\\.qfm\n please check your data\nthe file holds no world" ${unplayed})
expect("a soldier's model missing" "models/soldier_blue.qfm" "models/missing.qfm" 1 0
       "2>Can not load clump in file models/missing\\.qfm" ${unplayed})
expect("a soldier's clip missing" "models/run.qfa" "models/missing.qfa" 1 0 "2>Can not load 'Run' animation"
       ${unplayed})
# An empty configuration is none: its break and the box, nothing said of
# the AI data it names nowhere.
expect("config.xml empty" "*" "" 1 0
       "2>Error: config.xml line 1 column 1: no element found; the rest of the file is not read\n"
       "2>qf_skirmhold: 'Worlds' section not found in configuration file\\." "!Warning: " "!AI data" ${unplayed})
file(RENAME ${SCRATCH}/content/fonts/tsa16.met ${SCRATCH}/tsa16.met)
expect("the font missing" "<Characters" "<Characters" 1 0 "2>Unable to load font TSA16" ${unplayed})
file(RENAME ${SCRATCH}/tsa16.met ${SCRATCH}/content/fonts/tsa16.met)
# A world scale that would stand the soldiers nowhere or sunk.
foreach(scale nan 0 -1)
  expect("the world's scale ${scale}" "<Scale value=\"1.0\"/>" "<Scale value=\"${scale}\"/>" 1 0
         "2>qf_skirmhold: 'value' attribute of 'Scale' section is ${scale}: the world's scale must be a finite number above 0\\.\n"
         ${unplayed})
endforeach()
file(REMOVE_RECURSE ${SCRATCH})
