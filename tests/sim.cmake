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
                           QUORL_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/golden"
                           $<$<BOOL:${QUORL_SANITIZE}>:QUORL_SANITIZED>)
gtest_discover_tests(quorl_sim_tests PROPERTIES LABELS sim)

# The usb table in process; the loader's search path is fixed at start, so each library the
# table is tried against is a run of its own.
add_executable(quorl_usb_tests usb_test.cpp)
target_link_libraries(quorl_usb_tests PRIVATE quorl_core quorl_harness quorl_flags GTest::gtest_main)
add_dependencies(quorl_usb_tests simboard simboard_partial)
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/no-bridge)
foreach(run "each_slot_reaches_its_entry_until_close|$<TARGET_FILE_DIR:simboard>"
            "a_library_lacking_an_entry_is_released_and_the_entry_named|$<TARGET_FILE_DIR:simboard_partial>"
            "no_library_binds_nothing|${CMAKE_CURRENT_BINARY_DIR}/no-bridge")
    string(REPLACE "|" ";" run "${run}")
    list(GET run 0 name)
    list(GET run 1 dir)
    add_test(NAME usb_table.${name} COMMAND quorl_usb_tests --gtest_filter=usb_table.${name})
    set_tests_properties(usb_table.${name} PROPERTIES LABELS unit ENVIRONMENT "LD_LIBRARY_PATH=${dir}")
endforeach()
