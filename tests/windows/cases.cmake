# Read by ctest as it starts (a TEST_INCLUDE_FILES entry that tests/windows/CMakeLists.txt
# writes for each suite): asks the suite's program for its cases, so that every case it has runs,
# and adds a test for each. Set before: suite, lister (the command that lists them), gtest (its
# output is a GoogleTest list), prefix (of the tests' names), command and environment (@case@
# stands for the case), labels, timeout, fixtures and skip (a regular expression of a skipped
# run's output).

# "@case@" a plain string, not a variable's value as in ctest's default policies.
cmake_policy(VERSION 3.16)

# Wine, not the program, fails now and then: a second try before the suite is called missing.
foreach(attempt 1 2)
    execute_process(COMMAND ${lister} OUTPUT_VARIABLE listed ERROR_VARIABLE errors
                    RESULT_VARIABLE status)
    if(status EQUAL 0)
        break()
    endif()
endforeach()
set(cases)
if(status EQUAL 0)
    string(REPLACE "\r" "" listed "${listed}")
    string(REPLACE "\n" ";" lines "${listed}")
    set(group)
    foreach(line IN LISTS lines)
        if(NOT gtest)
            if(line MATCHES "^[^ ]+$")
                list(APPEND cases "${line}")
            endif()
        elseif(line MATCHES "^([A-Za-z0-9_/]+\\.)$")
            set(group "${CMAKE_MATCH_1}")
        elseif(line MATCHES "^  ([A-Za-z0-9_/]+)")
            list(APPEND cases "${group}${CMAKE_MATCH_1}")
        endif()
    endforeach()
endif()
# A suite that cannot say its cases is a failed test, not a smaller count.
if(NOT cases)
    string(REPLACE "\n" " " errors "${errors}")
    add_test(${suite}.cases sh -c "echo \"$0\" >&2; exit 1"
             "no cases from ${lister} (status ${status}): ${errors}")
    set_tests_properties(${suite}.cases PROPERTIES LABELS "${labels}")
    return()
endif()

foreach(case IN LISTS cases)
    set(name ${prefix}${case})
    string(REPLACE "@case@" "${case}" run "${command}")
    string(REPLACE "@case@" "${case}" case_environment "${environment}")
    add_test(${name} ${run})
    set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT ${timeout}
                                            ENVIRONMENT "${case_environment}")
    if(fixtures)
        set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${fixtures}")
    endif()
    if(skip)
        set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "${skip}")
    endif()
    # A filter that matches no test would pass.
    if(gtest)
        set_tests_properties(${name} PROPERTIES FAIL_REGULAR_EXPRESSION
                                                "\\] 0 tests from 0 test suites ran")
    endif()
endforeach()
