# Cross-compiling for Windows with MinGW-w64; included by the toolchain file of each width,
# which sets QUORL_MINGW_TARGET (the compilers' target triplet) first.

set(CMAKE_SYSTEM_NAME Windows)

# The -posix variants: the win32 ones, which the plain names may point at, lack std::thread.
set(CMAKE_C_COMPILER ${QUORL_MINGW_TARGET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUORL_MINGW_TARGET}-g++-posix)
set(CMAKE_RC_COMPILER ${QUORL_MINGW_TARGET}-windres)

# Libraries and headers of the target only; programs (cmake's helpers) of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${QUORL_MINGW_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes linked in, so quorl.exe and the board DLL need no MinGW DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)

# The test programs are Linux builds that run these .exe files under Wine (scripts/test-windows);
# there is no GoogleTest for the target, so a Windows build makes no tests of its own.
set(BUILD_TESTING OFF CACHE BOOL "Build the testing tree.")
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
