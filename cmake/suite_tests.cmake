# Run after a test program is built (cmake -P): lists its tests and writes
# CTEST_FILE, which registers one CTest test per test suite of the program,
# running that suite's tests in one process.
#   TEST_EXECUTABLE  the program; TEST_EXECUTOR  the command list it runs under
#   TEST_WORKING_DIR  its working folder; TEST_LABELS  the tests' labels
#   TEST_FILTER  a gtest filter of the tests to register (empty: all)
#   CTEST_FILE  the file written
function(list_tests out filter)
  set(args --gtest_list_tests)
  if(filter)
    list(APPEND args --gtest_filter=${filter})
  endif()
  execute_process(COMMAND ${TEST_EXECUTOR} ${TEST_EXECUTABLE} ${args}
                  WORKING_DIRECTORY ${TEST_WORKING_DIR} TIMEOUT 60
                  OUTPUT_VARIABLE listing RESULT_VARIABLE code)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "${TEST_EXECUTABLE} could not list its tests (${code}):\n${listing}")
  endif()
  # "Suite." lines, each followed by its "  Test" lines (either may end in a
  # "  # GetParam() = ..." note).
  # Brackets (in a parameter's note) would hold list items together.
  string(REGEX REPLACE "[][;]" "_" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites)
  set(suite "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE " +#.*" "" line "${line}")
    if(line MATCHES "^([^ ]+)\\.$")
      set(suite ${CMAKE_MATCH_1})
      list(APPEND suites ${suite})
      set(tests_${suite})
    elseif(line MATCHES "^  ([^ ]+)$" AND suite)
      list(APPEND tests_${suite} ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set(${out} ${suites} PARENT_SCOPE)
  foreach(suite IN LISTS suites)
    set(${out}_${suite} ${tests_${suite}} PARENT_SCOPE)
  endforeach()
endfunction()

list_tests(all "")
if(TEST_FILTER)
  list_tests(chosen "${TEST_FILTER}")
else()
  set(chosen ${all})
  foreach(suite IN LISTS all)
    set(chosen_${suite} ${all_${suite}})
  endforeach()
endif()

set(content "")
foreach(suite IN LISTS chosen)
  list(LENGTH chosen_${suite} n_chosen)
  list(LENGTH all_${suite} n_all)
  if(n_chosen EQUAL n_all)
    set(filter "${suite}.*")
  else()
    # Only some of the suite's tests: name each.
    set(filter "")
    foreach(test IN LISTS chosen_${suite})
      string(APPEND filter ":${suite}.${test}")
    endforeach()
    string(SUBSTRING "${filter}" 1 -1 filter)
  endif()
  set(command)
  foreach(word IN LISTS TEST_EXECUTOR)
    string(APPEND command " [==[${word}]==]")
  endforeach()
  string(APPEND content
    "add_test([==[${suite}]==]${command} [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==]"
    " LABELS [==[${TEST_LABELS}]==])\n")
endforeach()
file(WRITE ${CTEST_FILE} "${content}")
