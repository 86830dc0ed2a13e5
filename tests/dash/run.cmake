# The run: the scheduler, alerts and blanking, against the simulated board.
# The engine without threads or sleeps (run_engine_test.cpp), the sender over a fake board
# (run_sender_test.cpp), and quorl-dash run and render --watch against the simulated board
# (run_sim_test.cpp).
add_executable(dash_run_tests run_engine_test.cpp run_sender_test.cpp run_sim_test.cpp)
target_link_libraries(dash_run_tests PRIVATE quorl_dash_run quorl_harness quorl_flags
                                             GTest::gtest_main)
target_compile_definitions(dash_run_tests PRIVATE QUORL_DASH_EXE="$<TARGET_FILE:quorl-dash>")
add_dependencies(dash_run_tests quorl-dash simboard)
gtest_discover_tests(dash_run_tests PROPERTIES LABELS dash)
