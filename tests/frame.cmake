# The frame tool's tests (label "frame"), and the fuzzer's seed writer.

add_library(frame_test_images STATIC frame/images.cpp)
target_include_directories(frame_test_images PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/frame)
target_link_libraries(frame_test_images PRIVATE stb_write quorl_flags)

# Writes small pictures in every format into a folder: scripts/fuzz-frame's seed corpus.
add_executable(frame_seeds frame/seeds.cpp)
target_link_libraries(frame_seeds PRIVATE frame_test_images quorl_flags)

add_executable(frame_tests frame_cli.cpp frame_decode.cpp frame_encode.cpp frame_pattern.cpp
                           frame/testing.cpp)
target_link_libraries(frame_tests PRIVATE quorl_frame_core quorl_core quorl_harness
                                          frame_test_images stb_headers GTest::gtest_main quorl_flags)
target_compile_definitions(frame_tests PRIVATE QUORL_FRAME_EXE="$<TARGET_FILE:quorl-frame>")
add_dependencies(frame_tests quorl-frame)
gtest_discover_tests(frame_tests PROPERTIES LABELS frame)
