# The feed: the sources of a layout read on workers, with real commands and files (POSIX: the
# commands are run through /bin/sh); quorl-dash values over it, through the program, against
# fixtures/feed/.
if(NOT WIN32)
    add_executable(dash_feed_tests feed_test.cpp feed_values_test.cpp)
    target_link_libraries(dash_feed_tests PRIVATE quorl_dash_feed json_headers quorl_flags
                                                  GTest::gtest_main)
    target_compile_definitions(dash_feed_tests PRIVATE
        QUORL_DASH_EXE="$<TARGET_FILE:quorl-dash>"
        QUORL_DASH_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/fixtures")
    add_dependencies(dash_feed_tests quorl-dash)
    gtest_discover_tests(dash_feed_tests PROPERTIES LABELS dash)
endif()
