# Every third-party library the project uses, defined once for all of its folders, each found
# through pkg-config: Debian's .pc files on Linux; for Windows, those of the prefix that
# scripts/windows-deps fills (the picture libraries it cross-builds, and the header-only
# libraries staged beside them), which is all the toolchain lets pkg-config see. Each is looked
# for only when a part that is on needs it (cmake/parts.cmake), so libquorl alone needs none.

if(QUORL_BUILD_TOOLS OR QUORL_BUILD_PICTURE OR QUORL_BUILD_PROBE OR QUORL_BUILD_SERVE
   OR QUORL_BUILD_BRIDGE)
    find_package(PkgConfig REQUIRED)
endif()

# stb's single-file headers: only their folder, never Debian's own libstb. The one writer
# implementation the project links is stb_write, below: the board's picture as a PNG, for the
# simulated board's screen and the picture core's pictures (and the tests' harness reads PNGs).
if(QUORL_BUILD_TOOLS OR QUORL_BUILD_PICTURE)
    pkg_check_modules(STB REQUIRED stb)
    add_library(stb_headers INTERFACE)
    target_include_directories(stb_headers SYSTEM INTERFACE ${STB_INCLUDE_DIRS})

    add_library(stb_write STATIC ${CMAKE_CURRENT_LIST_DIR}/stb_write.c)
    target_link_libraries(stb_write PUBLIC stb_headers PRIVATE quorl_flags)
    set_target_properties(stb_write PROPERTIES POSITION_INDEPENDENT_CODE ON
                                               C_VISIBILITY_PRESET hidden)
    if(QUORL_SANITIZE)
        # Its JPEG writer shifts bits out of an int; harmless, but UBSan would stop the tests.
        # A source option, so that it comes after quorl_flags' -fsanitize.
        set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/stb_write.c PROPERTIES
                                    COMPILE_OPTIONS -fno-sanitize=shift-base)
    endif()
endif()

# CLI11, header-only, included as <CLI/CLI.hpp>: the command lines of quorl-frame, quorl-show,
# quorl-probe and quorl-serve.
if(QUORL_BUILD_PICTURE OR QUORL_BUILD_PROBE OR QUORL_BUILD_SERVE OR QUORL_BUILD_DASH)
    pkg_check_modules(CLI11 REQUIRED IMPORTED_TARGET CLI11)
endif()

# The picture decoders. giflib ships no .pc file everywhere, so CMake's own module finds it.
if(QUORL_BUILD_PICTURE)
    pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
    pkg_check_modules(SPNG REQUIRED IMPORTED_TARGET spng)
    pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp)
    pkg_check_modules(WEBPDEMUX REQUIRED IMPORTED_TARGET libwebpdemux)
    find_package(GIF REQUIRED)
    # The Linux tests also make animated WebP pictures; the Windows tests take theirs from a
    # Linux build.
    if(BUILD_TESTING AND NOT WIN32)
        pkg_check_modules(WEBPMUX REQUIRED IMPORTED_TARGET libwebpmux)
    endif()
endif()

# libusb for our own bridge, and for quorl-probe's look at the bus; on Windows quorl-probe asks
# the system instead.
if(QUORL_BUILD_BRIDGE OR (QUORL_BUILD_PROBE AND NOT WIN32))
    pkg_check_modules(LIBUSB REQUIRED IMPORTED_TARGET libusb-1.0)
endif()

# quorl-serve's HTTP library (for Windows, from scripts/windows-deps).
if(QUORL_BUILD_SERVE)
    pkg_check_modules(MHD REQUIRED IMPORTED_TARGET libmicrohttpd)
endif()
# JSON for quorl-serve and quorl-probe, header-only, included as <nlohmann/json.hpp>; its headers
# are the system's, whose warnings are not ours.
if(QUORL_BUILD_SERVE OR QUORL_BUILD_PROBE OR QUORL_BUILD_DASH)
    pkg_check_modules(NLOHMANN_JSON REQUIRED nlohmann_json)
    add_library(json_headers INTERFACE)
    target_include_directories(json_headers SYSTEM INTERFACE ${NLOHMANN_JSON_INCLUDE_DIRS})
endif()

# The dashboards: layouts in YAML, drawn with cairo, text shaped by HarfBuzz over FreeType, fonts
# found by fontconfig off Windows (there, font files by name in the system's fonts folder).
if(QUORL_BUILD_DASH)
    pkg_check_modules(YAMLCPP REQUIRED IMPORTED_TARGET yaml-cpp)
    pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
    pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
    pkg_check_modules(HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz)
    if(NOT WIN32)
        pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
    endif()
endif()
