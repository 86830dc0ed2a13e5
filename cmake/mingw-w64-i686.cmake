# 32-bit Windows, the picture libraries first (into build-win32/deps, where it looks for them):
#   scripts/windows-deps 32 && cmake -S . -B build-win32 --toolchain cmake/mingw-w64-i686.cmake
set(CMAKE_SYSTEM_PROCESSOR x86)
# Floating point in SSE2 registers, as on x86-64: x87's wider intermediates round quorl-frame's
# scaling differently, and its frames would differ from every other build's.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
set(QUORL_MINGW_TARGET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
