# The sources of values: the system read from fixture folders (a fake proc/ and sys/, two
# snapshots for rates), commands run for real (hanging, flooding, failing), files changing.
add_executable(dash_sources_tests sources_test.cpp sources_command_test.cpp)
target_link_libraries(dash_sources_tests PRIVATE quorl_dash_sources quorl_flags GTest::gtest_main)
target_compile_definitions(dash_sources_tests PRIVATE
                           QUORL_DASH_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/fixtures")
gtest_discover_tests(dash_sources_tests PROPERTIES LABELS dash)
