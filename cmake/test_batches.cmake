# The CTest tests of a GoogleTest program, in batches (tests/support/test_batches.py says how):
# one test per test file, "PROGRAM:FILE", that runs the file's cases in one process, and one test
# per case, named as gtest_discover_tests names it, that reports the case's outcome from its
# batch. tests/test_batches.txt names the cases that keep a process each, as every case once
# did, and the files whose cases run in several batches.
# The tests are declared from the program's list of cases when ctest starts, whenever the
# program, that list or the script is newer than the tests declared before.
#   zolvane_add_test_batches(TARGET [PREFIX TEXT] [FILTER REGEX] [CASE_TIMEOUT SECONDS]
#                            [ENVIRONMENT VAR=VALUE...])
# PREFIX goes before every case's name; FILTER (a Python regex on that name) keeps only the cases
# it finds; CASE_TIMEOUT (default 120) bounds each case, and a batch by the sum of its cases'.
set(zolvane_test_batches_script ${CMAKE_SOURCE_DIR}/tests/support/test_batches.py)
set(zolvane_test_batch_list ${CMAKE_SOURCE_DIR}/tests/test_batches.txt)

function(zolvane_add_test_batches target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PREFIX;FILTER;CASE_TIMEOUT" "ENVIRONMENT")
  if(NOT arg_CASE_TIMEOUT)
    set(arg_CASE_TIMEOUT 120)
  endif()
  set(ctest_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_batches.cmake)
  set(arguments
    ${zolvane_test_batches_script} discover
    --program $<TARGET_FILE:${target}> --target ${target}
    --tests-dir ${CMAKE_SOURCE_DIR}/tests --workdir ${CMAKE_CURRENT_BINARY_DIR}
    --results-dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_results
    --ctest-file ${ctest_file} --manifest ${CMAKE_CURRENT_BINARY_DIR}/${target}_batches.json
    --batch-list ${zolvane_test_batch_list}
    --case-timeout ${arg_CASE_TIMEOUT} "--prefix=${arg_PREFIX}" "--filter=${arg_FILTER}")
  foreach(variable ${arg_ENVIRONMENT})
    list(APPEND arguments --environment ${variable})
  endforeach()
  set(command "")
  foreach(argument ${arguments})
    string(APPEND command " [==[${argument}]==]")
  endforeach()

  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"set(program [==[$<TARGET_FILE:${target}>]==])
set(ctest_file [==[${ctest_file}]==])
if(NOT EXISTS \"\${program}\")
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
  return()
endif()
set(stale FALSE)
foreach(input \"\${program}\" [==[${zolvane_test_batches_script}]==] [==[${zolvane_test_batch_list}]==])
  if(NOT EXISTS \"\${ctest_file}\" OR \"\${input}\" IS_NEWER_THAN \"\${ctest_file}\")
    set(stale TRUE)
  endif()
endforeach()
if(stale)
  execute_process(COMMAND [==[${Python3_EXECUTABLE}]==]${command}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR \"Listing the cases of ${target} failed:\\n\${output}\")
  endif()
endif()
include(\"\${ctest_file}\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
