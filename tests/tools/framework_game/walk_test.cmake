# The framework game's scripted walk, headless for its 300 frames without
# writing pictures: the soldier keeps to the open level (the outer walls'
# inner faces stand at -29.4 and 29.4 on x and z; his sphere of 0.4 m
# touches one at 29.0) and covers ground.
# Called as: cmake -DPROGRAM=<path> -DCONTENT=<dir> -P walk_test.cmake
execute_process(COMMAND ${PROGRAM} ${CONTENT}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} answered ${result}\n${out}${err}")
endif()
if(NOT out MATCHES "300 frames, [0-9.]+ ms a frame on average")
  message(FATAL_ERROR "no frame times for 300 frames\n${out}${err}")
endif()
string(REGEX MATCH "the soldier walked x ([-0-9.]+) to ([-0-9.]+), z ([-0-9.]+) to ([-0-9.]+)" line "${out}")
if(NOT line)
  message(FATAL_ERROR "no walk line\n${out}${err}")
endif()
set(bounds ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4})
# A metre clear of every outer wall.
foreach(v IN LISTS bounds)
  if(v LESS -28 OR v GREATER 28)
    message(FATAL_ERROR "the walk reached the outer walls: ${line}")
  endif()
endforeach()
# From the start at (0, -26): more than 10 m ahead and 5 m to a side.
list(GET bounds 0 min_x)
list(GET bounds 1 max_x)
list(GET bounds 3 max_z)
if(NOT max_z GREATER -16 OR (NOT min_x LESS -5 AND NOT max_x GREATER 5))
  message(FATAL_ERROR "the walk covered too little ground: ${line}")
endif()
