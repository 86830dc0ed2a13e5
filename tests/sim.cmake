# The program against the simulated board, and the units it is made of.

# A bridge library that lacks one entry: the simulated board with its read entry not exported.
add_library(simboard_partial SHARED $<TARGET_OBJECTS:simboard_objects>)
target_link_libraries(simboard_partial PRIVATE simboard_objects)
target_link_options(simboard_partial PRIVATE
                    LINKER:--version-script=${CMAKE_CURRENT_SOURCE_DIR}/fixtures/without-read.map)
set_target_properties(simboard_partial PROPERTIES OUTPUT_NAME ch341dll LIBRARY_OUTPUT_DIRECTORY
                                                  ${CMAKE_CURRENT_BINARY_DIR}/partial)

add_library(quorl_harness STATIC harness.cpp stb_read.c)
target_include_directories(quorl_harness PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(quorl_harness PUBLIC GTest::gtest stb_headers PRIVATE quorl_flags)
# What the tests run, unless the environment names other builds of them.
target_compile_definitions(quorl_harness PRIVATE QUORL_PROGRAM="$<TARGET_FILE:quorl>"
                           QUORL_SIMBOARD="$<TARGET_FILE:simboard>"
                           QUORL_PARTIAL="$<TARGET_FILE:simboard_partial>")

add_executable(quorl_unit_tests colour_test.cpp pixel_test.cpp)
target_link_libraries(quorl_unit_tests PRIVATE quorl_core quorl_flags GTest::gtest_main)
gtest_discover_tests(quorl_unit_tests PROPERTIES LABELS unit)

add_executable(quorl_sim_tests texts_test.cpp connection_test.cpp frame_test.cpp faults_test.cpp
                               golden_test.cpp)
target_link_libraries(quorl_sim_tests PRIVATE quorl_harness quorl_flags GTest::gtest_main)
add_dependencies(quorl_sim_tests quorl simboard simboard_partial)
target_compile_definitions(quorl_sim_tests PRIVATE
                           QUORL_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/golden")
gtest_discover_tests(quorl_sim_tests PROPERTIES LABELS sim)
