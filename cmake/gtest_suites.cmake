# Run by ctest as it starts (a test include file): lists the test cases of
# one test program and adds one ctest test per test suite, which runs that
# suite's cases in one process. A process per case would start the program
# about four times as often, and a sanitized program takes a third of a
# second to start.
#
# Set by the including file: ORVEX_TEST_PROGRAM (the program), ORVEX_TEST_FOLDER
# (the folder of tests/ it was built from; test names are `<folder>.<suite>`),
# ORVEX_TEST_WORKING_DIRECTORY and ORVEX_TEST_TIMEOUT (seconds, per suite).

if(NOT EXISTS "${ORVEX_TEST_PROGRAM}")
  # A program that was not built fails as a test of its own instead of
  # silently running nothing.
  add_test("${ORVEX_TEST_FOLDER}.NOT_BUILT" "${ORVEX_TEST_PROGRAM}")
  return()
endif()

execute_process(COMMAND "${ORVEX_TEST_PROGRAM}" --gtest_list_tests
                WORKING_DIRECTORY "${ORVEX_TEST_WORKING_DIRECTORY}"
                OUTPUT_VARIABLE listing ERROR_VARIABLE listing_errors
                RESULT_VARIABLE listing_status TIMEOUT 120)
if(NOT listing_status EQUAL 0)
  # The listing failed: a test that runs the listing again fails with its
  # output, so the run reports it.
  add_test("${ORVEX_TEST_FOLDER}.LISTING_FAILED" "${ORVEX_TEST_PROGRAM}" --gtest_list_tests)
  set_tests_properties("${ORVEX_TEST_FOLDER}.LISTING_FAILED" PROPERTIES
                       WORKING_DIRECTORY "${ORVEX_TEST_WORKING_DIRECTORY}"
                       WILL_FAIL TRUE)
  return()
endif()

# The listing names a suite on a line of its own ("Suite." or
# "Prefix/Suite/0.  # TypeParam = …") and its cases below it, indented.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suite "")
set(suites "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
    set(suite "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^  ([^ ]+)" AND NOT suite STREQUAL "")
    # A suite whose cases are all disabled runs nothing and is left out.
    if(NOT CMAKE_MATCH_1 MATCHES "^DISABLED_" AND NOT suite MATCHES "(^|/)DISABLED_")
      list(APPEND suites "${suite}")
    endif()
  endif()
endforeach()
list(REMOVE_DUPLICATES suites)

foreach(suite IN LISTS suites)
  set(name "${ORVEX_TEST_FOLDER}.${suite}")
  add_test("${name}" "${ORVEX_TEST_PROGRAM}" "--gtest_filter=${suite}.*")
  set_tests_properties("${name}" PROPERTIES
                       WORKING_DIRECTORY "${ORVEX_TEST_WORKING_DIRECTORY}"
                       TIMEOUT "${ORVEX_TEST_TIMEOUT}")
endforeach()
