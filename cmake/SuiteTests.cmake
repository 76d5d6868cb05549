# Included by CTest (a directory's TEST_INCLUDE_FILES): registers a test program's
# tests as one CTest test per suite, run in one process with a filter naming its
# tests. Starting a test program costs about a tenth of a second of CPU (loading its
# libraries); a process per suite rather than per test halves the suite's CPU time.
#
# A suite's tests whose names hold "MariaDb" form a test of their own, named
# "<suite>/MariaDb", so that the MariaDB server fixture is required only by them.
# Disabled tests are left out. The list is read again when the program is newer than
# the list kept beside it. Sets <target>_TESTS to the registered names.
#
#   selvantro_suite_tests(<target> <program> <working dir> <list file>)

# The suites' measured seconds: CTest starts the longest first (a fresh build has no
# costs of its own yet). The others cost one.
set(_selvantro_suite_seconds "${CMAKE_CURRENT_LIST_DIR}/../tests/suite-seconds.txt")

function(selvantro_suite_tests target program workdir listfile)
  file(STRINGS "${_selvantro_suite_seconds}" costs REGEX "^[^#]")
  foreach(line IN LISTS costs)
    if(line MATCHES "^([^ ]+) ([0-9]+)$")
      string(MAKE_C_IDENTIFIER "${CMAKE_MATCH_1}" key)
      set(seconds_${key} ${CMAKE_MATCH_2})
    endif()
  endforeach()
  if(NOT EXISTS "${program}")
    add_test("${target}_NOT_BUILT" "${program}")
    set(${target}_TESTS "${target}_NOT_BUILT" PARENT_SCOPE)
    return()
  endif()
  if(NOT EXISTS "${listfile}" OR "${program}" IS_NEWER_THAN "${listfile}")
    execute_process(COMMAND "${program}" --gtest_list_tests
      WORKING_DIRECTORY "${workdir}" OUTPUT_VARIABLE listing RESULT_VARIABLE rc TIMEOUT 60)
    if(NOT rc EQUAL 0)
      message(WARNING "${program} --gtest_list_tests failed (${rc})")
      add_test("${target}_LIST_FAILED" "${program}" --gtest_list_tests)
      set(${target}_TESTS "${target}_LIST_FAILED" PARENT_SCOPE)
      return()
    endif()
    file(WRITE "${listfile}" "${listing}")
  endif()
  file(STRINGS "${listfile}" lines)
  set(groups "")
  set(suite "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE " *#.*" "" line "${line}")
    if(line MATCHES "^([^ ].*)\\.$")
      set(suite "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^  (.+)$" AND NOT suite STREQUAL "")
      set(test "${CMAKE_MATCH_1}")
      if(suite MATCHES "(^|/)DISABLED_" OR test MATCHES "^DISABLED_")
        continue()
      endif()
      set(group "${suite}")
      if(test MATCHES "MariaDb" AND NOT suite MATCHES "MariaDb")
        set(group "${suite}/MariaDb")
      endif()
      string(MAKE_C_IDENTIFIER "${group}" key)
      if(NOT DEFINED members_${key})
        list(APPEND groups "${group}")
        set(members_${key} "")
      endif()
      string(APPEND members_${key} ":${suite}.${test}")
    endif()
  endforeach()
  set(names "")
  foreach(group IN LISTS groups)
    string(MAKE_C_IDENTIFIER "${group}" key)
    string(SUBSTRING "${members_${key}}" 1 -1 filter)
    string(REGEX MATCHALL ":" colons "${members_${key}}")
    list(LENGTH colons count)
    # A suite's tests run one after another: its time-out grows with them.
    math(EXPR timeout "300 + 60 * ${count}")
    set(cost 1)
    if(DEFINED seconds_${key})
      set(cost ${seconds_${key}})
    endif()
    add_test("${group}" "${program}" "--gtest_filter=${filter}")
    set_tests_properties("${group}" PROPERTIES WORKING_DIRECTORY "${workdir}" TIMEOUT ${timeout} COST ${cost})
    list(APPEND names "${group}")
  endforeach()
  set(${target}_TESTS "${names}" PARENT_SCOPE)
endfunction()
