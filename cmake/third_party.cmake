# Every third-party library the project uses, defined once for all of its folders, each found
# through pkg-config: Debian's .pc files on Linux; for Windows, those of the prefix that
# scripts/windows-deps fills (the picture libraries it cross-builds, and the header-only
# libraries staged beside them), which is all the toolchain lets pkg-config see.
find_package(PkgConfig REQUIRED)

# stb's single-file headers: only their folder, never Debian's own libstb. The one writer
# implementation the project links is stb_write, below.
pkg_check_modules(STB REQUIRED stb)
add_library(stb_headers INTERFACE)
target_include_directories(stb_headers SYSTEM INTERFACE ${STB_INCLUDE_DIRS})

add_library(stb_write STATIC ${CMAKE_CURRENT_LIST_DIR}/stb_write.c)
target_link_libraries(stb_write PUBLIC stb_headers PRIVATE quorl_flags)
set_target_properties(stb_write PROPERTIES POSITION_INDEPENDENT_CODE ON C_VISIBILITY_PRESET hidden)
if(QUORL_SANITIZE)
    # Its JPEG writer shifts bits out of an int; harmless, but UBSan would stop the tests.
    # A source option, so that it comes after quorl_flags' -fsanitize.
    set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/stb_write.c PROPERTIES
                                COMPILE_OPTIONS -fno-sanitize=shift-base)
endif()

# CLI11, header-only, included as <CLI/CLI.hpp>.
pkg_check_modules(CLI11 REQUIRED IMPORTED_TARGET CLI11)

# nlohmann-json, header-only, included as <nlohmann/json.hpp>; its headers are the system's,
# whose warnings are not ours.
pkg_check_modules(NLOHMANN_JSON REQUIRED nlohmann_json)
add_library(json_headers INTERFACE)
target_include_directories(json_headers SYSTEM INTERFACE ${NLOHMANN_JSON_INCLUDE_DIRS})

# The picture decoders. giflib ships no .pc file everywhere, so CMake's own module finds it.
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(SPNG REQUIRED IMPORTED_TARGET spng)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp)
pkg_check_modules(WEBPDEMUX REQUIRED IMPORTED_TARGET libwebpdemux)
find_package(GIF REQUIRED)
# The tests also make animated WebP pictures.
if(BUILD_TESTING)
    pkg_check_modules(WEBPMUX REQUIRED IMPORTED_TARGET libwebpmux)
endif()

# libusb for our own bridge, which Windows does not build (the vendor's DLL is its bridge).
if(NOT WIN32)
    pkg_check_modules(LIBUSB REQUIRED IMPORTED_TARGET libusb-1.0)
endif()

# libmicrohttpd for quorl-serve. The Windows builds have it once scripts/windows-deps made it;
# without it they leave quorl-serve out.
if(NOT WIN32)
    pkg_check_modules(MHD REQUIRED IMPORTED_TARGET libmicrohttpd)
else()
    pkg_check_modules(MHD IMPORTED_TARGET libmicrohttpd)
endif()
