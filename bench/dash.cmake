# quorl-dash against its goals: renders, and runs on the simulated board at the bus's pace.
# POSIX process figures (fork, getrusage); a layout of the examples, else the tests' monitor.
if(UNIX AND TARGET quorl-dash)
    add_executable(dash_bench dash_bench.cpp)
    target_link_libraries(dash_bench PRIVATE quorl_dash_run quorl_flags)
    target_compile_definitions(dash_bench PRIVATE
        QUORL_DASH_EXE="$<TARGET_FILE:quorl-dash>"
        QUORL_SIMBOARD_DIR="$<TARGET_FILE_DIR:simboard>"
        QUORL_DASH_EXAMPLE="${PROJECT_SOURCE_DIR}/examples/dash/monitor.yaml"
        QUORL_DASH_FALLBACK="${PROJECT_SOURCE_DIR}/tests/dash/layouts/monitor.yaml")
    target_include_directories(dash_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/dash)
    add_dependencies(dash_bench quorl-dash simboard)
endif()
