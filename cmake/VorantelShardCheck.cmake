# A script (cmake -P) that fails unless the CTest entries sharing out a GoogleTest program's tests run
# each of them exactly once: an entry too few, a shard total past the entries or an index given twice
# otherwise drops or repeats tests with every entry green. Cheap: it lists tests, it runs none.
#
#   -DPROGRAM=path     the test program
#   -DCTEST=path       the ctest that reads the build's entries
#   -DBUILD_DIR=dir    the build whose entries are checked
#   -DLISTINGS=dir     where the listings are written
#
# The entries are those CTest has registered that run PROGRAM with GTEST_TOTAL_SHARDS in their
# environment, each read back from CTest with its own arguments and environment, so that a fault in
# how they were registered shows. Each is listed by GoogleTest under that environment: its JSON
# listing keeps to the entry's shard (the plain one lists every test whatever the shard).
cmake_minimum_required(VERSION 3.25)

foreach(variable PROGRAM CTEST BUILD_DIR LISTINGS)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "VorantelShardCheck.cmake: -D${variable}= is missing")
  endif()
endforeach()

# The indices of the JSON array at PATH... of `json`, in `out` (none for an empty array).
function(json_indices out json)
  string(JSON count LENGTH "${json}" ${ARGN})
  set(indices)
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
      list(APPEND indices ${i})
    endforeach()
  endif()
  set(${out} ${indices} PARENT_SCOPE)
endfunction()

# The strings of the JSON array at PATH... of `json` from index FIRST on, in `out`.
function(json_strings out json first)
  json_indices(indices "${json}" ${ARGN})
  set(strings)
  foreach(i IN LISTS indices)
    if(i GREATER_EQUAL first)
      string(JSON item GET "${json}" ${ARGN} ${i})
      list(APPEND strings "${item}")
    endif()
  endforeach()
  set(${out} ${strings} PARENT_SCOPE)
endfunction()

# The tests of one JSON listing, as Suite.Test, in `out`.
function(listed_tests out listing)
  file(READ ${listing} json)
  set(tests)
  json_indices(suites "${json}" testsuites)
  foreach(s IN LISTS suites)
    string(JSON suite GET "${json}" testsuites ${s})
    string(JSON suite_name GET "${suite}" name)
    json_indices(suite_tests "${suite}" testsuite)
    foreach(t IN LISTS suite_tests)
      string(JSON test_name GET "${suite}" testsuite ${t} name)
      list(APPEND tests "${suite_name}.${test_name}")
    endforeach()
  endforeach()
  set(${out} ${tests} PARENT_SCOPE)
endfunction()

# The tests PROGRAM ARGS lists under the environment changes ENV (VAR=value, or --unset=VAR), in `out`.
function(program_tests out name env args)
  set(listing ${LISTINGS}/${name}.json)
  file(REMOVE ${listing})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ${env} ${PROGRAM} ${args} --gtest_list_tests --gtest_output=json:${listing}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0 OR NOT EXISTS ${listing})
    message(FATAL_ERROR "${name}: listing its tests failed (${result}):\n${output}")
  endif()
  listed_tests(tests ${listing})
  set(${out} ${tests} PARENT_SCOPE)
endfunction()

# The environment (VAR=value ...) that the entry `entry` (JSON) is registered with, in `out`.
function(entry_environment out entry)
  set(environment)
  string(JSON properties ERROR_VARIABLE none GET "${entry}" properties)
  if(NOT none)
    json_indices(indices "${properties}")
    foreach(p IN LISTS indices)
      string(JSON name GET "${properties}" ${p} name)
      if(name STREQUAL "ENVIRONMENT")
        json_strings(environment "${properties}" 0 ${p} value)
      endif()
    endforeach()
  endif()
  set(${out} ${environment} PARENT_SCOPE)
endfunction()

# The names of the entries that share out PROGRAM's tests, in `out`; each one's arguments and
# environment in shard_args_<name> and shard_env_<name> of the caller.
function(shard_entries out)
  # Read through a folder of its own: ctest writes its log where it is pointed, and the build's own
  # log belongs to the ctest that runs this check.
  file(WRITE ${LISTINGS}/CTestTestfile.cmake "subdirs(\"${BUILD_DIR}\")\n")
  execute_process(COMMAND ${CTEST} --test-dir ${LISTINGS} --show-only=json-v1
    RESULT_VARIABLE result OUTPUT_VARIABLE json ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "ctest could not list the entries of ${BUILD_DIR} (${result}):\n${errors}")
  endif()
  string(JSON tests GET "${json}" tests)
  json_indices(indices "${tests}")
  set(names)
  foreach(t IN LISTS indices)
    string(JSON entry GET "${tests}" ${t})
    # CTest leaves out the command of an entry whose program is not built.
    string(JSON program ERROR_VARIABLE unbuilt GET "${entry}" command 0)
    entry_environment(environment "${entry}")
    if(unbuilt OR NOT program STREQUAL PROGRAM OR NOT environment MATCHES "(^|;)GTEST_TOTAL_SHARDS=")
      continue()
    endif()
    string(JSON name GET "${entry}" name)
    json_strings(args "${entry}" 1 command)
    list(APPEND names ${name})
    set(shard_args_${name} ${args} PARENT_SCOPE)
    set(shard_env_${name} ${environment} PARENT_SCOPE)
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# Each test of ALL that none of RUN holds, in `missing`; each that RUN holds more than once, in `repeated`.
function(compare_tests all run)
  set(missing ${all})
  if(run)
    list(REMOVE_ITEM missing ${run})
  endif()
  set(extra ${run})
  set(distinct ${run})
  list(REMOVE_DUPLICATES distinct)
  foreach(test IN LISTS distinct)
    list(FIND extra ${test} at)
    list(REMOVE_AT extra ${at})
  endforeach()
  list(REMOVE_DUPLICATES extra)
  set(missing ${missing} PARENT_SCOPE)
  set(repeated ${extra} PARENT_SCOPE)
endfunction()

get_filename_component(program_name ${PROGRAM} NAME)
file(MAKE_DIRECTORY ${LISTINGS})
shard_entries(entries)
if(NOT entries)
  message(FATAL_ERROR "No CTest entry shares out the tests of ${program_name} (none runs it with GTEST_TOTAL_SHARDS)")
endif()
program_tests(all ${program_name} "--unset=GTEST_TOTAL_SHARDS;--unset=GTEST_SHARD_INDEX" "")
set(run)
foreach(entry IN LISTS entries)
  program_tests(shard_tests ${entry} "${shard_env_${entry}}" "${shard_args_${entry}}")
  list(APPEND run ${shard_tests})
endforeach()
compare_tests("${all}" "${run}")
list(LENGTH all all_count)
if(missing OR repeated)
  list(JOIN entries ", " entry_names)
  set(report "The entries ${entry_names} do not run each of ${program_name}'s ${all_count} tests once.")
  foreach(fault missing repeated)
    if(${fault})
      list(LENGTH ${fault} count)
      list(JOIN ${fault} "\n  " lines)
      set(what "run by none of them")
      if(fault STREQUAL "repeated")
        set(what "run by more than one")
      endif()
      string(APPEND report "\n${count} ${what}:\n  ${lines}")
    endif()
  endforeach()
  message(FATAL_ERROR "${report}")
endif()
list(LENGTH entries entry_count)
message(STATUS "${entry_count} entries run each of ${program_name}'s ${all_count} tests once")
