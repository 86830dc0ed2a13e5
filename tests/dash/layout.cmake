# The layout reader, the plan and quorl-dash's check and plan commands (quorl_dash_layout); the
# layouts they read are in layouts/.
add_executable(dash_layout_tests layout_test.cpp plan_test.cpp dash_cli_test.cpp)
target_link_libraries(dash_layout_tests PRIVATE quorl_dash_layout json_headers GTest::gtest_main
                                                quorl_flags)
target_compile_definitions(dash_layout_tests PRIVATE
    QUORL_DASH_EXE="$<TARGET_FILE:quorl-dash>" QUORL_EXPECTED_VERSION="${PROJECT_VERSION}"
    QUORL_DASH_LAYOUTS="${CMAKE_CURRENT_SOURCE_DIR}/layouts")
add_dependencies(dash_layout_tests quorl-dash)
gtest_discover_tests(dash_layout_tests PROPERTIES LABELS dash)

# The reader under libFuzzer, in a clang build with QUORL_FUZZ on:
#   build-fuzz/tests/fuzz/quorl_layout_fuzz -max_total_time=60 CORPUS tests/dash/layouts
# (CORPUS a folder of its own for what it finds: never the tree's layouts)
if(QUORL_FUZZ)
    add_executable(quorl_layout_fuzz fuzz_layout.cpp)
    # Beside the picture core's fuzzers, where scripts/fuzz-frame runs them all.
    set_target_properties(quorl_layout_fuzz PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                                                       ${PROJECT_BINARY_DIR}/tests/fuzz)
    target_link_libraries(quorl_layout_fuzz PRIVATE quorl_dash_layout quorl_flags)
    target_compile_options(quorl_layout_fuzz PRIVATE -fsanitize=fuzzer)
    target_link_options(quorl_layout_fuzz PRIVATE -fsanitize=fuzzer)
    target_compile_options(quorl_dash_layout PRIVATE -fsanitize=fuzzer-no-link)
endif()
