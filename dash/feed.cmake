# The values a running dashboard draws: its sources read on a worker thread (feed.*).
add_library(quorl_dash_feed STATIC feed.cpp)
target_include_directories(quorl_dash_feed PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(quorl_dash_feed PUBLIC quorl_dash_render quorl_dash_sources
                                      PRIVATE quorl_flags)
target_link_libraries(quorl-dash PRIVATE quorl_dash_feed)
