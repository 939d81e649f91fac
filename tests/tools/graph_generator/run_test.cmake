# Runs the graph content step over a small level of boxes into an empty
# folder: it answers 0 and writes the three graph files and the four data
# files, each non-empty and with no staged file left behind; a folder that
# does not exist answers 1; a help option prints the usage and writes nothing.
# Called as: cmake -DPROGRAM=<path> -DSCRATCH=<dir> -P run_test.cmake
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH}/out)
# A 10 m room: floor and four walls.
file(WRITE ${SCRATCH}/room.txt "# floor\n-1 -1 -1 11 0 11\n-0.5 0 -0.5 0 3 10.5\n10 0 -0.5 10.5 3 10.5\n"
                               "-0.5 0 -0.5 10.5 3 0\n-0.5 0 10 10.5 3 10.5\n")
execute_process(COMMAND ${PROGRAM} ${SCRATCH}/out ${SCRATCH}/room.txt RESULT_VARIABLE result
                OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "answered ${result}\n${out}${err}")
endif()
foreach(name dense.gph dense_edges.gph final.gph nearest.dat access.dat astar.dat cost.dat)
  file(SIZE ${SCRATCH}/out/${name} size)
  if(NOT size GREATER 0)
    message(FATAL_ERROR "${name} is empty")
  endif()
endforeach()
file(GLOB staged ${SCRATCH}/out/*.tmp)
if(staged)
  message(FATAL_ERROR "staged files left: ${staged}")
endif()
execute_process(COMMAND ${PROGRAM} ${SCRATCH}/missing ${SCRATCH}/room.txt RESULT_VARIABLE result
                OUTPUT_QUIET ERROR_QUIET)
if(NOT result EQUAL 1)
  message(FATAL_ERROR "a missing folder answered ${result}")
endif()
file(MAKE_DIRECTORY ${SCRATCH}/help)
execute_process(COMMAND ${PROGRAM} --help WORKING_DIRECTORY ${SCRATCH}/help RESULT_VARIABLE result
                OUTPUT_VARIABLE out)
file(GLOB written ${SCRATCH}/help/*)
if(NOT result EQUAL 0 OR NOT out MATCHES "usage: qf_graph_generator" OR written)
  message(FATAL_ERROR "help: ${result}, ${out}, ${written}")
endif()
