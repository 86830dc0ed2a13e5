# quorl-dash run (quorl_dash_run): the scheduler by the bus model, its turns and loop (run.*),
# the sender thread that owns the board (run_sender.cpp), alerts (alert.*), blanking (blank.*;
# the user's idleness from logind over sd-bus, or Win32), --watch (watch.*); the stop signals
# are quorl-show's (show/stop.h).
if(WIN32)
    set(quorl_dash_idle idle_win32.cpp)
else()
    pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
    set(quorl_dash_idle idle_logind.cpp)
endif()
add_library(quorl_dash_run STATIC run.cpp run_sender.cpp alert.cpp blank.cpp watch.cpp
                                  ${quorl_dash_idle})
target_include_directories(quorl_dash_run PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
find_package(Threads REQUIRED)
# Private: show/ has a run.h of its own, which must not reach the includes of those who link us.
target_link_libraries(quorl_dash_run PUBLIC quorl_dash_render quorl::quorl
                                     PRIVATE quorl_show_core quorl_console Threads::Threads
                                             quorl_flags)
if(NOT WIN32)
    target_link_libraries(quorl_dash_run PRIVATE PkgConfig::SYSTEMD)
endif()

target_sources(quorl-dash PRIVATE cli_run.cpp)
target_link_libraries(quorl-dash PRIVATE quorl_dash_run quorl_show_core)
