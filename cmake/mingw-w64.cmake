# Cross-compiling for Windows with MinGW-w64; included by the toolchain file of each width,
# which sets QUORL_MINGW_TARGET (the compilers' target triplet) first.

set(CMAKE_SYSTEM_NAME Windows)

# The -posix variants: the win32 ones, which the plain names may point at, lack std::thread.
set(CMAKE_C_COMPILER ${QUORL_MINGW_TARGET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUORL_MINGW_TARGET}-g++-posix)
set(CMAKE_RC_COMPILER ${QUORL_MINGW_TARGET}-windres)

# quorl-frame's picture libraries, which scripts/windows-deps cross-builds into the build folder.
# cmake reads this file again for each of its trial builds, from a folder of their own: they
# get the project's value.
if(NOT DEFINED QUORL_WINDOWS_DEPS)
  set(QUORL_WINDOWS_DEPS ${CMAKE_BINARY_DIR}/deps CACHE PATH
      "Prefix of the Windows builds of libjpeg-turbo, libspng, libwebp and giflib")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUORL_WINDOWS_DEPS)

# Libraries and headers of the target only; programs (cmake's helpers) of the build machine.
set(CMAKE_FIND_ROOT_PATH ${QUORL_WINDOWS_DEPS} /usr/${QUORL_MINGW_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the target's .pc files only, never the build machine's, and gives what a
# static link needs (Libs.private, Requires.private).
set(ENV{PKG_CONFIG_LIBDIR}
    "${QUORL_WINDOWS_DEPS}/lib/pkgconfig:/usr/${QUORL_MINGW_TARGET}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
set(PKG_CONFIG_ARGN --static CACHE STRING "Arguments to supply to pkg-config" FORCE)

# The C and C++ runtimes linked in, so quorl.exe and the board DLL need no MinGW DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)

# CTest runs the Windows programs of the tests under Wine (tests/windows); a cache entry, so
# that a build can name another runner.
set(CMAKE_CROSSCOMPILING_EMULATOR wine CACHE STRING "What runs the Windows programs here")
