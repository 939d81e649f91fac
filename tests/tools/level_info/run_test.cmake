# The run command's second half: the generator writes the arena into an
# empty directory, and qf_level_info, run there on models/arena.qfw, reads
# it as the game does and finds every picture through the game's search
# path (models/arena/, then models/textures/). Without the textures folder
# The generator puts the pictures in the world's own folder; without it the
# level still reads but says which pictures it misses.
# Called as: cmake -DGENERATOR=<path> -DINFO=<path> -DSOURCE=<dir>
#            -DSCRATCH=<dir> -P run_test.cmake
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
execute_process(COMMAND ${GENERATOR} ${SOURCE}/demo/content/arena.level models WORKING_DIRECTORY ${SCRATCH}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the generator answered ${result}\n${out}${err}")
endif()

function(describe expected_result)
  execute_process(COMMAND ${INFO} models/arena.qfw WORKING_DIRECTORY ${SCRATCH}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "qf_level_info answered ${result}\n${out}${err}")
  endif()
  foreach(line "world: 8 sectors \\(8 with a collision tree\\), 1692 triangles" "materials: 5" "props: 3"
               "box: \\(-30, 0, -30\\) to \\(30, 3.5, 30\\)")
    if(NOT out MATCHES "${line}")
      message(FATAL_ERROR "no line matching '${line}'\n${out}${err}")
    endif()
  endforeach()
  string(REGEX MATCHALL "picture not found" missing "${out}")
  list(LENGTH missing count)
  if(NOT count EQUAL expected_result)
    message(FATAL_ERROR "${count} pictures not found, expected ${expected_result}\n${out}${err}")
  endif()
endfunction()

describe(0)
file(RENAME ${SCRATCH}/models/arena ${SCRATCH}/models/elsewhere)
describe(5)
# The textures folder beside the world file is searched after its own.
file(RENAME ${SCRATCH}/models/elsewhere ${SCRATCH}/models/textures)
describe(0)
