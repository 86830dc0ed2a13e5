# Drawing: the canvas of the user's view and its shapes (cairo), text shaped by HarfBuzz over
# FreeType, fonts by file or by name (fontconfig's; on Windows, a file in the system's fonts
# folder); the canvas into the board's frame through the picture library.
add_library(quorl_dash_draw STATIC draw.cpp text.cpp fonts.cpp
                                   $<IF:$<BOOL:${WIN32}>,fonts_win32.cpp,fonts_fontconfig.cpp>)
target_include_directories(quorl_dash_draw PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
# Public: the headers hold cairo's and HarfBuzz's types, and the frame is the picture library's.
target_link_libraries(quorl_dash_draw PUBLIC PkgConfig::CAIRO PkgConfig::HARFBUZZ quorl::picture
                                      PRIVATE PkgConfig::FREETYPE quorl_flags)
if(NOT WIN32)
    target_link_libraries(quorl_dash_draw PRIVATE PkgConfig::FONTCONFIG)
endif()

# A layout drawn at one moment with the values given (render.*), time zones read from zoneinfo
# by the process itself (zone.*; the folder where it looks, per platform); quorl-dash's render
# command over it.
add_library(quorl_dash_render STATIC render.cpp zone.cpp
                                     $<IF:$<BOOL:${WIN32}>,zone_win32.cpp,zone_posix.cpp>)
target_include_directories(quorl_dash_render PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(quorl_dash_render PUBLIC quorl_dash_layout quorl_dash_draw quorl_dash_sources
                                        PRIVATE json_headers quorl_flags)
if(WIN32)
    # MinGW's localtime_r, over the C runtime's localtime_s.
    target_compile_definitions(quorl_dash_render PRIVATE _POSIX_THREAD_SAFE_FUNCTIONS)
endif()
target_link_libraries(quorl-dash PRIVATE quorl_dash_render)
