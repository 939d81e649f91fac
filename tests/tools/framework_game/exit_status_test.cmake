# The game's exit status over configurations a user gets wrong: a run that
# told an error ("Error: " on the error output, or an error box) ends with
# 1 after its frames; warnings alone keep 0; a start-up refused (the user's
# soldier not made, the world's scale refused) writes no frame and ends
# with 1.
# Each case plays a copy of the build's content folder with one edit of its
# config.xml.
# Called as: cmake -DPROGRAM=<path> -DCONTENT=<dir> -DSCRATCH=<dir> -P exit_status_test.cmake
file(REMOVE_RECURSE ${SCRATCH})
file(COPY ${CONTENT}/ DESTINATION ${SCRATCH}/content)
file(READ ${CONTENT}/config.xml config)
set(frames 3)

# expect(<case> <from> <to> <status> <frames written> <line>...): config.xml
# with its first <from> made <to>, played for the frames into a folder of
# its own; the status, the frames written and each line (a regular
# expression over the output streams together) as given. Every case runs:
# each one that fails says so.
function(expect what from to status written)
  string(FIND "${config}" "${from}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${what}: config.xml holds no '${from}'")
  endif()
  string(LENGTH "${from}" length)
  string(SUBSTRING "${config}" 0 ${at} head)
  math(EXPR rest "${at} + ${length}")
  string(SUBSTRING "${config}" ${rest} -1 tail)
  file(WRITE ${SCRATCH}/content/config.xml "${head}${to}${tail}")
  string(MAKE_C_IDENTIFIER "${what}" folder)
  execute_process(COMMAND ${PROGRAM} ${SCRATCH}/content ${SCRATCH}/${folder} ${frames} TIMEOUT 300
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  file(GLOB pictures ${SCRATCH}/${folder}/frame_*.png)
  list(LENGTH pictures count)
  if(NOT "${result}" STREQUAL "${status}" OR NOT count EQUAL written)
    message(SEND_ERROR "${what}: answered '${result}' with ${count} frames written, expected ${status} with "
                        "${written}\n${out}")
  endif()
  foreach(line IN LISTS ARGN)
    if(NOT out MATCHES "${line}")
      message(SEND_ERROR "${what}: no line matching '${line}'\n${out}")
    endif()
  endforeach()
endfunction()

# The content as built: no error, no warning.
expect("the content as built" "<Characters" "<Characters" 0 ${frames} "soldiers: 14, enemies killed: 0\n")
# Warnings only: a lift naming no switch runs free.
expect("a lift naming no switch" "switch=\"LiftSwitch\"" "switch=\"NoSuchSwitch\"" 0 ${frames}
       "Warning: 'NoSuchSwitch' is no switch named before this lift\\.")
# Errors the game plays on after.
expect("no AI data file where the configuration says" "data\\skirmhold.ais" "data\\missing.ais" 1 ${frames}
       "Error: The AI data file 'data.missing\\.ais' cannot be opened")
string(REPEAT "d/" 150 long)
expect("an AI data path too long" "data\\skirmhold.ais" "${long}skirmhold.ais" 1 ${frames}
       "Error: The configuration's AI data path \\(Application, AIData path\\) is too long: 313 characters, at most 255")
expect("another file as the AI data" "data\\skirmhold.ais" "config.xml" 1 ${frames}
       "Error: The AI data file 'config\\.xml' is refused")
expect("a soldier outside the walls" "<InitialPosition x=\"14\" y=\"0\" z=\"-8\"/>"
       "<InitialPosition x=\"40\" y=\"0\" z=\"-8\"/>" 1 ${frames}
       "Error: Soldier2 is not made: his start \\(40, 0, -8\\) lies outside the level's walls"
       "soldiers: 13, enemies killed: 0\n")
string(REPEAT "<a>" 100 deep)
expect("the configuration nested too deep" "</Skirmhold>" "${deep}</Skirmhold>" 1 ${frames}
       "Error: config.xml line [0-9]+ column [0-9]+: elements nested too deep")
# Start-up refused: no frame.
expect("the user's soldier outside the walls" "<InitialPosition x=\"0\" y=\"0\" z=\"-26\"/>"
       "<InitialPosition x=\"0\" y=\"0\" z=\"-60\"/>" 1 0
       "qf_skirmhold: Player is not made: his start \\(0, 0, -60\\) lies outside the level's walls"
       "soldiers: 0, enemies killed: 0\n")
expect("the level refused" "models\\arena.qfw" "models\\missing.qfw" 1 0 "Can not load world in file")
# A world scale that would stand the soldiers nowhere or sunk.
foreach(scale nan 0 -1)
  expect("the world's scale ${scale}" "<Scale value=\"1.0\"/>" "<Scale value=\"${scale}\"/>" 1 0
         "qf_skirmhold: 'value' attribute of 'Scale' section is ${scale}: the world's scale must be a finite number above 0\\.\n")
endforeach()
file(REMOVE_RECURSE ${SCRATCH})
