# quorl-serve: the time from a PUT to the first block on the bus, and the events' latency,
# against the simulated board, with the tests' HTTP client.
if(TARGET quorl_serve_core AND UNIX)
    add_executable(serve_bench serve_bench.cpp ${PROJECT_SOURCE_DIR}/tests/serve/serve_test.cpp)
    target_include_directories(serve_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/serve)
    target_link_libraries(serve_bench PRIVATE quorl_serve_core quorl_harness quorl_flags)
    add_dependencies(serve_bench simboard)
endif()
