# The drawing library: its frames, text, fonts and pictures (draw_test.cpp), and scenes against
# golden pictures (golden_test.cpp; QUORL_DASH_GOLDEN_WRITE=1 writes them again).
add_executable(dash_draw_tests draw_test.cpp golden_compare.cpp golden_test.cpp)
target_link_libraries(dash_draw_tests PRIVATE quorl_dash_draw quorl_flags GTest::gtest_main)
target_compile_definitions(dash_draw_tests
                           PRIVATE QUORL_DASH_GOLDEN="${CMAKE_CURRENT_SOURCE_DIR}/golden")
gtest_discover_tests(dash_draw_tests PROPERTIES LABELS dash)

# Figures, never a test: a system monitor's full render, a clock's redraw and compare.
if(QUORL_BENCHMARKS)
    add_executable(dash_draw_bench draw_bench.cpp)
    target_link_libraries(dash_draw_bench PRIVATE quorl_dash_draw quorl_flags)
endif()

# A layout rendered: the monitor against its golden picture through quorl-dash render, the
# frame and its picture, markers for values missing, the time zones, the command's refusals.
add_executable(dash_render_tests golden_compare.cpp render_test.cpp)
target_link_libraries(dash_render_tests PRIVATE quorl_dash_render quorl_flags GTest::gtest_main)
target_compile_definitions(dash_render_tests PRIVATE
    QUORL_DASH_EXE="$<TARGET_FILE:quorl-dash>" QUORL_DASH_LAYOUTS="${CMAKE_CURRENT_SOURCE_DIR}/layouts"
    QUORL_DASH_GOLDEN="${CMAKE_CURRENT_SOURCE_DIR}/golden")
add_dependencies(dash_render_tests quorl-dash)
gtest_discover_tests(dash_render_tests PROPERTIES LABELS dash)
