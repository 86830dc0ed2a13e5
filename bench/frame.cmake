# quorl-frame encode against ffmpeg, vips and the decoders' floors (scripts/bench-frame); POSIX
# process timing only. The pictures are made with the test's library encoders.
if(UNIX)
    add_executable(frame_bench ${CMAKE_CURRENT_SOURCE_DIR}/frame_bench.cpp)
    target_link_libraries(frame_bench PRIVATE frame_test_codecs PkgConfig::SPNG PkgConfig::WEBP GIF::GIF
                                              quorl_flags)
    target_compile_definitions(frame_bench PRIVATE QUORL_FRAME_EXE="$<TARGET_FILE:quorl-frame>")
    add_dependencies(frame_bench quorl-frame)
endif()
