# The values a dashboard shows: the system's, a command's, a file's (source.h), each with its
# state (value.h); the platform's parts from its own files.
if(WIN32)
    set(quorl_dash_source_platform source_command_win32.cpp source_file_win32.cpp
                                   system_win32.cpp)
else()
    set(quorl_dash_source_platform source_command_posix.cpp source_file_posix.cpp
                                   system_linux.cpp)
endif()
add_library(quorl_dash_sources STATIC source.cpp source_command.cpp source_system.cpp value.cpp
                                      ${quorl_dash_source_platform})
target_include_directories(quorl_dash_sources PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(quorl_dash_sources PUBLIC json_headers PRIVATE quorl_flags)
