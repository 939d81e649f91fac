# A game program (qf_framework_game, qf_skirmhold) over the build's content
# folder, twice, headless on the virtual clock under its scripted walk (the
# panel closed with Space onto the Follow camera, the soldier walking): both
# runs write the same frames byte for byte, one PNG a frame,
# print each frame's time and, when EXPECT is given, a line matching it;
# each part of the frame's split named in TIMED takes time on average.
# Called as: cmake -DPROGRAM=<path> -DCONTENT=<dir> -DSCRATCH=<dir> -DFRAMES=<n>
#            [-DEXPECT=<regex>] [-DTIMED=<part,...>] -P repeat_test.cmake
file(REMOVE_RECURSE ${SCRATCH})
foreach(run a b)
  execute_process(COMMAND ${PROGRAM} ${CONTENT} ${SCRATCH}/${run} ${FRAMES}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "run ${run}: ${PROGRAM} answered ${result}\n${out}${err}")
  endif()
  if(NOT out MATCHES "${FRAMES} frames, [0-9.]+ ms a frame on average")
    message(FATAL_ERROR "run ${run}: no frame times for ${FRAMES} frames\n${out}${err}")
  endif()
  if(DEFINED EXPECT AND NOT out MATCHES "${EXPECT}")
    message(FATAL_ERROR "run ${run}: no line matching '${EXPECT}'\n${out}${err}")
  endif()
  string(REPLACE "," ";" timed "${TIMED}")
  foreach(part IN LISTS timed)
    if(NOT out MATCHES "${FRAMES} frames, [^\n]* ${part} ([0-9.]+)" OR NOT CMAKE_MATCH_1 GREATER 0)
      message(FATAL_ERROR "run ${run}: the frame's split gives '${part}' no time\n${out}${err}")
    endif()
  endforeach()
endforeach()
file(GLOB first_run RELATIVE ${SCRATCH}/a ${SCRATCH}/a/frame_*.png)
file(GLOB second_run RELATIVE ${SCRATCH}/b ${SCRATCH}/b/frame_*.png)
list(SORT first_run)
list(SORT second_run)
list(LENGTH first_run count)
if(NOT count EQUAL FRAMES OR NOT first_run STREQUAL second_run)
  message(FATAL_ERROR "the runs wrote ${count} and other frames than ${FRAMES}:\n${first_run}\n${second_run}")
endif()
foreach(name IN LISTS first_run)
  file(SHA256 ${SCRATCH}/a/${name} first)
  file(SHA256 ${SCRATCH}/b/${name} second)
  if(NOT first STREQUAL second)
    message(FATAL_ERROR "${name} differs between the two runs")
  endif()
endforeach()
# The walk moved the view: the last frame is not one of the camera's first
# after the panel closed.
list(GET first_run 20 early)
list(GET first_run -1 late)
file(SHA256 ${SCRATCH}/a/${early} early_hash)
file(SHA256 ${SCRATCH}/a/${late} late_hash)
if(early_hash STREQUAL late_hash)
  message(FATAL_ERROR "the view did not change over the walk")
endif()
file(REMOVE_RECURSE ${SCRATCH})
