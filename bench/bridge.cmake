# One frame through the real bridge library and an emulated CH341: bytes and transfers on
# the bus against the floor, and host CPU time. Built with the tests, which own the emulator.
if(TARGET usb_emulator)
    add_executable(bridge_bench bridge_bench.cpp)
    target_link_libraries(bridge_bench PRIVATE usb_emulator ch341_packet quorl_flags)
    add_dependencies(bridge_bench quorl bridge)
endif()
