# The furniture walk on the generated level, headless on the virtual clock:
# the user's soldier stands on the lift as it starts up, presses the switch
# (through the camera's pick, the left button held) so that the lift stops
# with it half a metre up, presses it again and rides to the top, steps off
# onto the platform, and is then put down in the yard in front of the
# doorway and walks north through the swing door onto the open ground.
# Checked at given frames: position within a box, the switch's state and
# how far the door stands open (degrees, its wider-open leaf).
# Called as: cmake -DPROGRAM=<path> -DCONTENT=<dir> -DSCRATCH=<dir> -P furniture_scenario.cmake
file(REMOVE_RECURSE ${SCRATCH})
set(ENV{QF_SOLDIER_TRACE} 1)
set(ENV{QF_VIEW_SCRIPT} furniture)
execute_process(COMMAND ${PROGRAM} ${CONTENT} ${SCRATCH} 240
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "qf_framework_view answered ${result}\n${out}${err}")
endif()
# frame x-min x-max y-min y-max z-min z-max switch door-min door-max
set(checks
  "9 14.8 15.6 0.6 1.0 20.8 21.6 1 0 5"      # on the lift, half a metre up and rising
  "14 14.8 15.6 0.8 1.2 20.8 21.6 0 0 5"     # switch pressed: the lift stops
  "20 14.8 15.6 0.75 1.0 20.8 21.6 0 0 5"    # standing where it stopped
  "29 14.8 15.6 0.75 1.0 20.8 21.6 0 0 5"
  "69 14.8 15.6 2.8 3.5 20.8 21.6 1 0 5"     # pressed again: ridden to the top
  "110 16.8 19.0 2.8 3.2 20.8 21.6 1 0 5"    # stepped off onto the platform
  "180 -14.0 -12.8 -0.2 0.3 10.6 12.5 1 20 95" # in the doorway, a leaf pushed open
  "239 -14.2 -12.6 -0.2 0.3 14.0 16.0 1 0 20") # through, the leaf swinging back
foreach(check IN LISTS checks)
  separate_arguments(v UNIX_COMMAND "${check}")
  list(GET v 0 frame)
  string(REGEX MATCH "frame ${frame} pos ([-0-9.]+) ([-0-9.]+) ([-0-9.]+) switch ([01]) door ([0-9]+)" line "${out}")
  if(NOT line)
    message(FATAL_ERROR "no trace of frame ${frame}\n${out}${err}")
  endif()
  set(x ${CMAKE_MATCH_1})
  set(y ${CMAKE_MATCH_2})
  set(z ${CMAKE_MATCH_3})
  set(on ${CMAKE_MATCH_4})
  set(door ${CMAKE_MATCH_5})
  list(GET v 1 x_min)
  list(GET v 2 x_max)
  list(GET v 3 y_min)
  list(GET v 4 y_max)
  list(GET v 5 z_min)
  list(GET v 6 z_max)
  list(GET v 7 want_on)
  list(GET v 8 door_min)
  list(GET v 9 door_max)
  if(x LESS x_min OR x GREATER x_max OR y LESS y_min OR y GREATER y_max OR z LESS z_min OR z GREATER z_max
     OR NOT on EQUAL want_on OR door LESS door_min OR door GREATER door_max)
    message(FATAL_ERROR "frame ${frame}: x ${x} y ${y} z ${z} switch ${on} door ${door}, wanted: ${check}\n${out}")
  endif()
endforeach()
