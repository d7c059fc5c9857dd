# add_host_test(<name> <sources...> [LIBS <targets...>] [LABELS <labels...>] [TIMEOUT <seconds>]
#               [RESOURCE_LOCK <name>])
# One GoogleTest executable per component. On Linux every test case becomes its own ctest test;
# under wine the whole executable is one ctest test (one wine start instead of hundreds).
function(add_host_test name)
  cmake_parse_arguments(T "" "TIMEOUT;RESOURCE_LOCK" "LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main tolmerik_warnings)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 60)
  endif()
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT})
    if(T_RESOURCE_LOCK)
      set_tests_properties(${name} PROPERTIES RESOURCE_LOCK ${T_RESOURCE_LOCK})
    endif()
  elseif(T_RESOURCE_LOCK)
    # Tests that share one screen and pointer run one at a time.
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT}
      RESOURCE_LOCK ${T_RESOURCE_LOCK})
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT})
  endif()
endfunction()

# add_host_benchmark(<name> <sources...> [LIBS <targets...>]): Google Benchmark, never a test.
function(add_host_benchmark name)
  if(NOT TOLMERIK_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(B "" "" "LIBS" ${ARGN})
  add_executable(${name} ${B_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark tolmerik_warnings)
endfunction()
