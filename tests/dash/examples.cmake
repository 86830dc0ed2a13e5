# The examples' pictures: scripts/dash-examples --check renders each example at its pinned moment
# with its pinned values and holds it against examples/dash/NAME.png (dash_examples_compare, with
# the golden pictures' tolerance), so that a change that alters how an example looks fails here
# until its picture is made again.
add_executable(dash_examples_compare examples_compare.cpp golden_compare.cpp)
target_link_libraries(dash_examples_compare PRIVATE quorl_dash_draw quorl_flags GTest::gtest)
add_test(NAME dash_examples COMMAND ${PROJECT_SOURCE_DIR}/scripts/dash-examples --check)
set_tests_properties(dash_examples PROPERTIES LABELS dash ENVIRONMENT
    "QUORL_DASH=$<TARGET_FILE:quorl-dash>;QUORL_DASH_COMPARE=$<TARGET_FILE:dash_examples_compare>")
