# The parts of the tree, an option each, and what each needs. A part whose needs are off stops
# the configure with one message naming both: nothing is turned on behind the builder's back.
# Read before include(CTest), so that QUORL_LIBRARY_ONLY can keep the tests out.

# libquorl alone, whatever the parts' options hold: a compiler and CMake are all it takes.
option(QUORL_LIBRARY_ONLY "Build libquorl alone: no tool, no test, no third-party library" OFF)
if(QUORL_LIBRARY_ONLY)
    # Plain variables, which hide the cached options for this configure only.
    foreach(part TOOLS BRIDGE PICTURE PROBE SERVE DASH)
        set(QUORL_BUILD_${part} OFF)
    endforeach()
    set(QUORL_BUILD_LIBRARY ON)
    set(BUILD_TESTING OFF)
    set(QUORL_BENCHMARKS OFF)
endif()

option(QUORL_BUILD_LIBRARY "libquorl, with the board model and the bridge binding (ch341/, binding/, board/, libquorl/)" ON)
option(QUORL_BUILD_TOOLS "quorl and the simulated board (quorl/, simboard/; stb)" ON)
# On by default except on Windows: the bridge (there the vendor's DLL is the bridge).
if(WIN32)
    set(quorl_not_windows OFF)
else()
    set(quorl_not_windows ON)
endif()
option(QUORL_BUILD_BRIDGE "Our libusb bridge, for Linux and macOS (bridge/; libusb)" ${quorl_not_windows})
option(QUORL_BUILD_PICTURE
       "The picture core, quorl-frame, the picture library and quorl-show (imaging/, console/, frame/, picture/, show/; the picture decoders, stb, CLI11)"
       ON)
option(QUORL_BUILD_PROBE "quorl-probe (probe/; CLI11, nlohmann-json, libusb off Windows)" ON)
option(QUORL_BUILD_SERVE "quorl-serve (serve/; libmicrohttpd, nlohmann-json, CLI11)" ON)
option(QUORL_BUILD_DASH
       "The dashboard engine (dash/; yaml-cpp, cairo, FreeType, HarfBuzz, fontconfig off Windows, CLI11)"
       ON)
option(QUORL_BENCHMARKS "Build the benchmarks (needs BUILD_TESTING)" OFF)

# quorl_needs(OPTION NEEDED...): when OPTION is on, each NEEDED must be too.
function(quorl_needs option)
    if(NOT ${option})
        return()
    endif()
    foreach(needed ${ARGN})
        if(NOT ${needed})
            message(FATAL_ERROR "${option} needs ${needed}, which is off: turn ${needed} on, "
                                "or ${option} off")
        endif()
    endforeach()
endfunction()

# After include(CTest), which gives BUILD_TESTING its value.
function(quorl_check_parts)
    if(WIN32 AND QUORL_BUILD_BRIDGE)
        message(FATAL_ERROR "QUORL_BUILD_BRIDGE is for Linux and macOS: on Windows the vendor's "
                            "DLL is the bridge")
    endif()
    quorl_needs(QUORL_BUILD_TOOLS QUORL_BUILD_LIBRARY)
    quorl_needs(QUORL_BUILD_PICTURE QUORL_BUILD_LIBRARY)
    quorl_needs(QUORL_BUILD_PROBE QUORL_BUILD_LIBRARY QUORL_BUILD_PICTURE)
    quorl_needs(QUORL_BUILD_SERVE QUORL_BUILD_LIBRARY QUORL_BUILD_PICTURE)
    quorl_needs(QUORL_BUILD_DASH QUORL_BUILD_LIBRARY QUORL_BUILD_PICTURE)
    # Every test runs a program against the simulated board, or a library through it.
    quorl_needs(BUILD_TESTING QUORL_BUILD_TOOLS)
    quorl_needs(QUORL_BENCHMARKS BUILD_TESTING QUORL_BUILD_PICTURE)
    set(quorl_parts_on)
    foreach(part LIBRARY TOOLS BRIDGE PICTURE PROBE SERVE DASH)
        if(QUORL_BUILD_${part})
            list(APPEND quorl_parts_on ${part})
        endif()
    endforeach()
    message(STATUS "quorl parts: ${quorl_parts_on}")
endfunction()
