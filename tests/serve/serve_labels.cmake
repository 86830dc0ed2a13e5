# Read by ctest after the discovered tests: each of them under "serve" as well.
foreach(kind unit sim)
    if(serve_${kind}_tests_TESTS)
        set_tests_properties(${serve_${kind}_tests_TESTS} PROPERTIES LABELS "${kind};serve")
    endif()
endforeach()
