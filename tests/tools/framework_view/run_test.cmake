# qf_framework_view over the build's content folder: the game's first
# configuration loads the arena with its physics world, its crates and balls
# (seven physics models beside the arena's three), the switch's four buttons
# and the lift's platform, and default lights, and
# three frames are drawn through the configured camera and written as PNG
# files that are not empty; then the camera's C key every third frame walks
# its switch sequence (Follow, the configured start, then FPS, Free, Path and
# Fixed).
# Called as: cmake -DPROGRAM=<path> -DCONTENT=<dir> -DSCRATCH=<dir> -P run_test.cmake
file(REMOVE_RECURSE ${SCRATCH})
execute_process(COMMAND ${PROGRAM} ${CONTENT} ${SCRATCH} 3
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "qf_framework_view answered ${result}\n${out}${err}")
endif()
if(NOT out MATCHES "1 worlds, 15 models, 2 lights, the configured camera; 3 of 3 frames drawn, 3 written")
  message(FATAL_ERROR "unexpected report\n${out}${err}")
endif()
foreach(n 000 001 002)
  file(SIZE ${SCRATCH}/frame_${n}.png size)
  if(size LESS 1000)
    message(FATAL_ERROR "frame_${n}.png holds ${size} bytes")
  endif()
endforeach()

file(REMOVE_RECURSE ${SCRATCH})
execute_process(COMMAND ${PROGRAM} ${CONTENT} ${SCRATCH} 15 3
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0 OR NOT out MATCHES "camera modes by frame: 222333111444555\n")
  message(FATAL_ERROR "the camera modes did not follow the switch sequence (${result})\n${out}${err}")
endif()
