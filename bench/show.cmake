# quorl-show's --partial against whole frames: bytes on the emulated bus for a clock-like
# change. Built with the tests, which own the emulator.
if(TARGET usb_emulator AND TARGET quorl-show)
    add_executable(show_bench show_bench.cpp)
    target_link_libraries(show_bench PRIVATE usb_emulator quorl::quorl quorl_flags)
    target_compile_definitions(show_bench PRIVATE QUORL_SHOW_EXE="$<TARGET_FILE:quorl-show>")
    add_dependencies(show_bench quorl-show bridge)
endif()

# quorl-show over lists of 10 and 10,000 distinct pictures: peak memory and time to the first
# frame, against the simulated board. POSIX process figures only.
if(UNIX AND TARGET quorl-show)
    add_executable(show_steps_bench show_steps_bench.cpp)
    target_link_libraries(show_steps_bench PRIVATE quorl_harness frame_test_codecs quorl_flags)
    target_compile_definitions(show_steps_bench PRIVATE QUORL_SHOW_EXE="$<TARGET_FILE:quorl-show>")
    add_dependencies(show_steps_bench quorl-show simboard)
endif()
