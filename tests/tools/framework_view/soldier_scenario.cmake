# The soldiers' scenario on the generated level, headless on the virtual
# clock: the user's soldier walks 1 s, runs 1 s, strafes 1 s, crouches and
# then fires at a standing target for 1.3 s under the framework view's
# scripted input. Checked at the end of each phase: position within a
# tolerance, gait, the target's health, the hit-spark emitters alive (the
# eight fired at the origin when the rings are made live for 2 s).
# Called as: cmake -DPROGRAM=<path> -DCONTENT=<dir> -DSCRATCH=<dir> -P soldier_scenario.cmake
file(REMOVE_RECURSE ${SCRATCH})
set(ENV{QF_SOLDIER_TRACE} 1)
execute_process(COMMAND ${PROGRAM} ${CONTENT} ${SCRATCH} 160
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "qf_framework_view answered ${result}\n${out}${err}")
endif()
# frame gait x-min x-max z-min z-max health-min health-max sparks-min sparks-max
set(checks
  "29 0 -0.1 0.1 -24.5 -23.5 100 100 8 8"   # walked about 2 m along +z
  "59 1 -0.1 0.1 -16.0 -14.5 100 100 0 8"   # ran about 9 m further (9 m/s for 1 s)
  "89 0 1.4 2.4 -16.0 -14.5 100 100 0 0"    # strafed about 2 m towards +x, the soldier's left
  "119 3 1.4 2.4 -16.0 -14.5 100 100 0 0"   # crouched, standing still
  "159 4 1.4 2.4 -16.0 -14.5 40 90 1 8")    # aimed and hit the target several times
foreach(check IN LISTS checks)
  separate_arguments(v UNIX_COMMAND "${check}")
  list(GET v 0 frame)
  string(REGEX MATCH "frame ${frame} gait ([0-9]+) pos ([-0-9.]+) ([-0-9.]+) ([-0-9.]+) speed [-0-9.]+ target health ([-0-9.]+) hit sparks ([0-9]+)"
         line "${out}")
  if(NOT line)
    message(FATAL_ERROR "no trace of frame ${frame}\n${out}${err}")
  endif()
  set(gait ${CMAKE_MATCH_1})
  set(x ${CMAKE_MATCH_2})
  set(z ${CMAKE_MATCH_4})
  set(health ${CMAKE_MATCH_5})
  set(sparks ${CMAKE_MATCH_6})
  list(GET v 1 want_gait)
  list(GET v 2 x_min)
  list(GET v 3 x_max)
  list(GET v 4 z_min)
  list(GET v 5 z_max)
  list(GET v 6 h_min)
  list(GET v 7 h_max)
  list(GET v 8 s_min)
  list(GET v 9 s_max)
  if(NOT gait EQUAL want_gait OR x LESS x_min OR x GREATER x_max OR z LESS z_min OR z GREATER z_max
     OR health LESS h_min OR health GREATER h_max OR sparks LESS s_min OR sparks GREATER s_max)
    message(FATAL_ERROR "frame ${frame}: gait ${gait} x ${x} z ${z} health ${health} sparks ${sparks}, wanted: ${check}\n${out}")
  endif()
endforeach()
