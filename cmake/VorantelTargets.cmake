# Helpers shared by every area of the project.
#
# The common code is built in two flavours from the same sources:
#   opencl: stream-space flags are 32-bit unsigned (VORANTEL_OPENCL_BUILD=1)
#   cuda:   stream-space flags are one-byte bool  (VORANTEL_CUDA_BUILD=1)
# A build made only to check the common code (the sanitizer run) may keep one flavour; a flavour
# left out takes its back end, deliverable and tests with it.
set(VORANTEL_FLAVOURS opencl cuda CACHE STRING "Flavours of the common code to build (opencl, cuda)")
foreach(flavour IN LISTS VORANTEL_FLAVOURS)
  if(NOT flavour MATCHES "^(opencl|cuda)$")
    message(FATAL_ERROR "VORANTEL_FLAVOURS: unknown flavour '${flavour}'")
  endif()
endforeach()

# Test programs' own sources are compiled without optimisation: they are compiled far more often
# than they run, their time goes to the code under test, and that code keeps the build's own flags.
set(VORANTEL_TEST_OPTIMIZATION -O0 CACHE STRING "Optimisation of the test programs' own sources")

set(VORANTEL_WARNINGS -Wall -Wextra -Wpedantic -Werror -Wno-missing-field-initializers)

# The flavours of FLAVOURS (default: all) that this build makes, in `out`.
function(vorantel_built_flavours out)
  set(wanted ${ARGN})
  if(NOT wanted)
    set(wanted ${VORANTEL_FLAVOURS})
  endif()
  set(built)
  foreach(flavour IN LISTS wanted)
    if(flavour IN_LIST VORANTEL_FLAVOURS)
      list(APPEND built ${flavour})
    endif()
  endforeach()
  set(${out} ${built} PARENT_SCOPE)
endfunction()

# The one flavour in which code tested once (the same in both deliverables, or flavour-free) is
# built: opencl when this build makes it, else the flavour it makes.
function(vorantel_test_flavour out)
  list(GET VORANTEL_FLAVOURS 0 flavour)
  if("opencl" IN_LIST VORANTEL_FLAVOURS)
    set(flavour opencl)
  endif()
  set(${out} ${flavour} PARENT_SCOPE)
endfunction()

function(vorantel_strict_warnings target)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX,C>:${VORANTEL_WARNINGS}>)
endfunction()

function(vorantel_flavour_definitions target flavour)
  if(flavour STREQUAL "opencl")
    target_compile_definitions(${target} PUBLIC VORANTEL_OPENCL_BUILD=1)
  else()
    target_compile_definitions(${target} PUBLIC VORANTEL_CUDA_BUILD=1)
  endif()
endfunction()

# vorantel_flavoured_library(NAME
#   SOURCES ...             common sources, built in every flavour
#   OPENCL_SOURCES ...      only in the opencl flavour
#   CUDA_SOURCES ...        only in the cuda flavour
#   LINK ...                other flavoured libraries, by base name (NAME_<flavour> is linked)
#   EXTERNAL ...            plain targets or libraries, linked as they are
#   OPENCL_EXTERNAL / CUDA_EXTERNAL ...
#   INCLUDES ...            public include directories
#   FLAVOURS ...            restrict to these flavours (default: both))
# Creates static libraries NAME_opencl and NAME_cuda (those of the built flavours).
function(vorantel_flavoured_library NAME)
  cmake_parse_arguments(ARG "" ""
    "SOURCES;OPENCL_SOURCES;CUDA_SOURCES;LINK;EXTERNAL;OPENCL_EXTERNAL;CUDA_EXTERNAL;INCLUDES;FLAVOURS" ${ARGN})
  vorantel_built_flavours(flavours ${ARG_FLAVOURS})
  foreach(flavour IN LISTS flavours)
    string(TOUPPER ${flavour} FLAVOUR)
    set(target ${NAME}_${flavour})
    add_library(${target} STATIC ${ARG_SOURCES} ${ARG_${FLAVOUR}_SOURCES})
    vorantel_flavour_definitions(${target} ${flavour})
    vorantel_strict_warnings(${target})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/include ${ARG_INCLUDES})
    foreach(lib IN LISTS ARG_LINK)
      target_link_libraries(${target} PUBLIC ${lib}_${flavour})
    endforeach()
    target_link_libraries(${target} PUBLIC ${ARG_EXTERNAL} ${ARG_${FLAVOUR}_EXTERNAL})
  endforeach()
endfunction()

# vorantel_test(NAME SOURCES ... LINK ... EXTERNAL ... FLAVOURS ... ENVIRONMENT ... FOLDERS VAR=dir ...
#               SHARDS n PROPERTIES property value ...)
# One GoogleTest executable per flavour, registered with CTest as NAME.<flavour>. With SHARDS n it runs as
# n entries NAME.<flavour>.shard1 ... shardn instead, which share its tests out between them (GoogleTest's
# own sharding, so a test added later is never left out): a program whose tests take long then runs side
# by side with itself. One more entry, NAME.<flavour>.shards, lists the tests that each of those entries
# runs as CTest registered it (cmake/VorantelShardCheck.cmake) and fails unless together they run each
# test exactly once. FOLDERS are environment variables naming folders that the tests write; every entry
# gets one of its own (dir/shardN), so that entries running at once never share one. PROPERTIES are set
# on every entry.
function(vorantel_test NAME)
  cmake_parse_arguments(ARG "" "SHARDS" "SOURCES;LINK;EXTERNAL;FLAVOURS;ENVIRONMENT;FOLDERS;PROPERTIES" ${ARGN})
  vorantel_built_flavours(flavours ${ARG_FLAVOURS})
  set(shards 1)
  if(ARG_SHARDS)
    set(shards ${ARG_SHARDS})
  endif()
  foreach(flavour IN LISTS flavours)
    set(target test_${NAME}_${flavour})
    add_executable(${target} ${ARG_SOURCES})
    vorantel_flavour_definitions(${target} ${flavour})
    vorantel_strict_warnings(${target})
    target_compile_options(${target} PRIVATE ${VORANTEL_TEST_OPTIMIZATION})
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR}/tests/support)
    foreach(lib IN LISTS ARG_LINK)
      target_link_libraries(${target} PRIVATE ${lib}_${flavour})
    endforeach()
    target_link_libraries(${target} PRIVATE ${ARG_EXTERNAL} GTest::gmock GTest::gtest GTest::gtest_main Threads::Threads)
    foreach(shard RANGE 1 ${shards})
      set(entry ${NAME}.${flavour})
      set(folder_suffix "")
      set(environment ${ARG_ENVIRONMENT})
      if(shards GREATER 1)
        set(entry ${entry}.shard${shard})
        set(folder_suffix /shard${shard})
        math(EXPR shard_index "${shard} - 1")
        list(APPEND environment GTEST_TOTAL_SHARDS=${shards} GTEST_SHARD_INDEX=${shard_index})
      endif()
      foreach(folder IN LISTS ARG_FOLDERS)
        string(REGEX REPLACE "^([^=]*)=(.*)$" "\\1;\\2" variable_and_dir "${folder}")
        list(GET variable_and_dir 0 variable)
        list(GET variable_and_dir 1 dir)
        file(MAKE_DIRECTORY ${dir}${folder_suffix})
        list(APPEND environment ${variable}=${dir}${folder_suffix})
      endforeach()
      add_test(NAME ${entry} COMMAND ${target})
      set_tests_properties(${entry} PROPERTIES
        ENVIRONMENT "VORANTEL_LOGFILE=${CMAKE_BINARY_DIR}/test-logs/${entry}.log;POCL_CACHE_DIR=${CMAKE_BINARY_DIR}/pocl-cache;${environment}"
        ${ARG_PROPERTIES})
    endforeach()
    if(shards GREATER 1)
      add_test(NAME ${NAME}.${flavour}.shards
        COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}> -DCTEST=${CMAKE_CTEST_COMMAND}
          -DBUILD_DIR=${CMAKE_BINARY_DIR} -DLISTINGS=${CMAKE_CURRENT_BINARY_DIR}/${NAME}.${flavour}.shards
          -P ${CMAKE_SOURCE_DIR}/cmake/VorantelShardCheck.cmake)
    endif()
  endforeach()
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/test-logs ${CMAKE_BINARY_DIR}/pocl-cache)
endfunction()
