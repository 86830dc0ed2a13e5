# Drawing: the canvas of the user's view and its shapes (cairo), text shaped by HarfBuzz over
# FreeType, fonts by file or, on Linux, by fontconfig name; the canvas into the board's frame
# through the picture library.
add_library(quorl_dash_draw STATIC draw.cpp text.cpp fonts.cpp
                                   $<IF:$<BOOL:${WIN32}>,fonts_none.cpp,fonts_fontconfig.cpp>)
target_include_directories(quorl_dash_draw PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
# Public: the headers hold cairo's and HarfBuzz's types, and the frame is the picture library's.
target_link_libraries(quorl_dash_draw PUBLIC PkgConfig::CAIRO PkgConfig::HARFBUZZ quorl::picture
                                      PRIVATE PkgConfig::FREETYPE quorl_flags)
if(NOT WIN32)
    target_link_libraries(quorl_dash_draw PRIVATE PkgConfig::FONTCONFIG)
endif()
