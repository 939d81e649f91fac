# Shared build settings and the helpers every subsystem's CMakeLists uses.

add_compile_options(-Wall -Wextra -ffp-contract=off)
# The engines rely on IEEE single-precision evaluation order: never let the
# compiler reassociate or fuse.
add_compile_options(-fno-fast-math)

# The sanitizer checks of every sanitized build. float-cast-overflow is not
# part of "undefined": a NaN or out-of-range float converted to an integer
# would otherwise pass every test silently.
set(QF_SANITIZERS address,undefined,float-cast-overflow)
if(QF_SANITIZE)
  add_compile_options(-fsanitize=${QF_SANITIZERS} -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${QF_SANITIZERS})
endif()

if(QF_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QF_FUZZ needs clang: configure with CC=clang CXX=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,${QF_SANITIZERS} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${QF_SANITIZERS})
  # Readers may relax checks mutated inputs can never pass (PNG checksums).
  add_compile_definitions(FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION)
endif()

# The code every test frame runs through (the software rasteriser) and the
# physics tests' exact distance fields are compiled optimised in a Debug build:
# unoptimised, its SIMD lanes and loops run many times slower under the
# sanitizers and take most of the test command's time, while the tests
# themselves gain nothing from optimisation and compile much longer with it.
# The sanitizers check the optimised code all the same. Off: everything at
# the build type's level (to step through that code in a debugger).
option(QF_OPTIMISE_HOT_CODE "Compile the rasteriser and the physics tests' reference shapes at -O1 in Debug builds" ON)
# qf_optimise_hot_code(<dir or file>...): the sources (every one below a
# folder) at -O1 in a Debug build (the SIMD lanes and
# loop variables then live in registers). Called where the
# target compiling them is made (source properties are per folder); a test
# source so marked is compiled alone, outside the unity batches.
function(qf_optimise_hot_code)
  if(NOT QF_OPTIMISE_HOT_CODE OR NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    return()
  endif()
  set(hot)
  foreach(path IN LISTS ARGN)
    if(IS_DIRECTORY ${path})
      qf_collect_sources(found ${path})
      list(APPEND hot ${found})
    else()
      list(APPEND hot ${path})
    endif()
  endforeach()
  set_source_files_properties(${hot} PROPERTIES COMPILE_OPTIONS -O1)
endfunction()

# qf_collect_sources(<out-var> <dir>...): every .cpp/.c below the folders.
# Globbing keeps new files from touching shared CMake files.
function(qf_collect_sources out)
  set(all)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
         ${dir}/*.cpp ${dir}/*.c)
    list(APPEND all ${found})
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# qf_subsystem_library(<name> <OBJECT|STATIC> DIRS <dir>... [LINKS <lib>...]
#                      [EXCLUDE <regex of paths left out, a program's own>])
# Headers are included by their path from the repository root
# ("graphics/core/engine/engine.h"), so the root is the one include directory.
function(qf_subsystem_library name kind)
  cmake_parse_arguments(ARG "" "EXCLUDE" "DIRS;LINKS" ${ARGN})
  qf_collect_sources(srcs ${ARG_DIRS})
  if(ARG_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  if(NOT srcs)
    # Subsystems that have no code yet still give a library to link.
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    if(NOT EXISTS ${stub})
      file(WRITE ${stub} "// This subsystem has no sources yet.\n")
    endif()
    set(srcs ${stub})
  endif()
  add_library(${name} ${kind} ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(ARG_LINKS)
    target_link_libraries(${name} PUBLIC ${ARG_LINKS})
  endif()
endfunction()
