# The values a running dashboard draws: its sources read on worker threads (feed.*), the
# platform's part beside them; the workers leave the stop signals to quorl-show's handling.
if(WIN32)
    set(quorl_dash_feed_platform feed_win32.cpp)
else()
    set(quorl_dash_feed_platform feed_posix.cpp)
endif()
find_package(Threads REQUIRED)
add_library(quorl_dash_feed STATIC feed.cpp ${quorl_dash_feed_platform})
target_include_directories(quorl_dash_feed PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(quorl_dash_feed PUBLIC quorl_dash_render quorl_dash_sources
                                      PRIVATE quorl_show_core quorl_flags Threads::Threads)
# values: the stop signals are quorl-show's.
target_link_libraries(quorl-dash PRIVATE quorl_dash_feed quorl_show_core)
