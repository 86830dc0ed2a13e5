# The libusb bridge: its packet layout alone, and the real program with the real library
# against an emulated CH341 (umockdev).
find_package(PkgConfig REQUIRED)
pkg_check_modules(UMOCKDEV REQUIRED IMPORTED_TARGET umockdev-1.0)
find_library(UMOCKDEV_PRELOAD NAMES libumockdev-preload.so.0 REQUIRED)

add_executable(bridge_packet_tests bridge_packet_test.cpp)
target_link_libraries(bridge_packet_tests PRIVATE ch341_packet quorl_flags GTest::gtest_main)
gtest_discover_tests(bridge_packet_tests PROPERTIES LABELS bridge TIMEOUT 60)

# The emulated bus, shared with the bridge benchmark.
add_library(bridge_emulator STATIC bridge_emulator.cpp)
target_include_directories(bridge_emulator PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(bridge_emulator PUBLIC quorl_harness PRIVATE PkgConfig::UMOCKDEV quorl_flags)
target_compile_definitions(bridge_emulator PRIVATE QUORL_UMOCKDEV_PRELOAD="${UMOCKDEV_PRELOAD}")
target_compile_definitions(bridge_emulator PUBLIC QUORL_BRIDGE="$<TARGET_FILE:bridge>")

# Reads through the usb table, which no quorl command makes.
add_executable(bridge_probe bridge/probe.cpp)
target_link_libraries(bridge_probe PRIVATE quorl_core quorl_flags)

add_executable(bridge_bus_tests bridge_bus_test.cpp)
target_link_libraries(bridge_bus_tests PRIVATE bridge_emulator quorl_flags GTest::gtest_main)
target_compile_definitions(bridge_bus_tests PRIVATE QUORL_BRIDGE_PROBE="$<TARGET_FILE:bridge_probe>")
add_dependencies(bridge_bus_tests quorl bridge bridge_probe)
# Each run of the program has its own hard limit in the harness; this bounds the whole test.
gtest_discover_tests(bridge_bus_tests PROPERTIES LABELS bridge TIMEOUT 120)
