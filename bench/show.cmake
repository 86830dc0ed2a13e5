# quorl-show's --partial against whole frames: bytes on the emulated bus for a clock-like
# change. Built with the tests, which own the emulator.
if(TARGET usb_emulator AND TARGET quorl-show)
    add_executable(show_bench show_bench.cpp)
    target_link_libraries(show_bench PRIVATE usb_emulator quorl::quorl quorl_flags)
    target_compile_definitions(show_bench PRIVATE QUORL_SHOW_EXE="$<TARGET_FILE:quorl-show>")
    add_dependencies(show_bench quorl-show bridge)
endif()
