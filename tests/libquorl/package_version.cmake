# Which find_package(quorl ...) requests the package version file accepts: the build's own file,
# and the template made up as other releases would make it.
#   cmake -Dtemplate=quorlConfigVersion.cmake.in -Dbuilt=<build>/libquorl/quorlConfigVersion.cmake
#         -Dinstalled=<version> -Dfirst=<first release of its ABI> -Dscratch=<folder>
#         [-Dpackage=quorl_picture] -P package_version.cmake
cmake_minimum_required(VERSION 3.19)
# The package's name: quorl, or another that the same template serves.
if(NOT package)
    set(package quorl)
endif()

set(failures 0)

# A package folder holding a config file and `version_file` as its version file.
function(make_package folder version_file)
    file(REMOVE_RECURSE ${folder})
    file(MAKE_DIRECTORY ${folder})
    configure_file(${version_file} ${folder}/${package}ConfigVersion.cmake COPYONLY)
    file(WRITE ${folder}/${package}Config.cmake "")
endfunction()

# The template as release `version` of a generation that began with `first` makes it.
function(make_release folder version first)
    set(PROJECT_VERSION ${version})
    set(QUORL_ABI_FIRST_RELEASE ${first})
    set(QUORL_ABI_GENERATION 9)
    set(CMAKE_SIZEOF_VOID_P 8)
    configure_file(${template} ${folder}.in @ONLY)
    make_package(${folder} ${folder}.in)
endfunction()

# Requests as `yes|no <find_package version arguments>`, against the package in `folder`.
function(expect folder)
    foreach(request IN LISTS ARGN)
        string(REPLACE " " ";" arguments "${request}")
        list(POP_FRONT arguments wanted)
        unset(${package}_DIR CACHE)
        find_package(${package} ${arguments} QUIET NO_DEFAULT_PATH PATHS ${folder})
        if(${package}_FOUND)
            set(got yes)
        else()
            set(got no)
        endif()
        if(NOT got STREQUAL wanted)
            message(SEND_ERROR "${folder}: find_package(${package} ${arguments}) gave ${got}")
            math(EXPR failures "${failures} + 1")
            set(failures ${failures} PARENT_SCOPE)
        endif()
    endforeach()
endfunction()

# 0.2.0, the first of its generation.
make_release(${scratch}/first 0.2.0 0.2.0)
expect(${scratch}/first "no 0.1" "no 0.1.9" "yes 0.2" "yes 0.2.0" "no 0.2.1" "no 0.3" "no 1"
       "no 0" "yes" "yes 0.2.0 EXACT" "no 0.2 EXACT" "no 0.1 EXACT" "no 0.2.1 EXACT"
       "yes 0.2...0.5" "yes 0.2...0.2.0" "yes 0.2...<0.2.1" "no 0.1...0.5" "no 0.1...<0.2")
# A later release of the same generation serves everything from its first release on.
make_release(${scratch}/later 0.5.3 0.2.0)
expect(${scratch}/later "no 0.1" "yes 0.2" "yes 0.4.9" "yes 0.5.3" "no 0.5.4" "no 0.6"
       "yes 0.5.3 EXACT" "no 0.4 EXACT" "yes 0.3...0.6" "no 0.3...0.5.2" "no 0.3...<0.5.3")
# A 0.9 that broke the ABI began another generation: requests from before it are refused.
make_release(${scratch}/broke 0.9.0 0.9.0)
expect(${scratch}/broke "no 0.2" "no 0.8.9" "yes 0.9" "yes 0.9.0" "no 0.9.1" "no 0.2...1.0")

# The build's own file: its version and first release, and the versions just past them.
string(REGEX MATCH "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$" parts ${installed})
math(EXPR next_patch "${CMAKE_MATCH_3} + 1")
set(next "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${next_patch}")
string(REGEX MATCH "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$" parts ${first})
if(CMAKE_MATCH_3 GREATER 0)
    math(EXPR patch "${CMAKE_MATCH_3} - 1")
    set(before "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${patch}")
elseif(CMAKE_MATCH_2 GREATER 0)
    math(EXPR minor "${CMAKE_MATCH_2} - 1")
    set(before "${CMAKE_MATCH_1}.${minor}.99")
else()
    math(EXPR major "${CMAKE_MATCH_1} - 1")
    set(before "${major}.99.99")
endif()
make_package(${scratch}/built ${built})
expect(${scratch}/built "yes ${first}" "yes ${installed}" "yes ${installed} EXACT" "no ${next}"
       "no ${before}")
# A package for another pointer size is refused at any version.
set(CMAKE_SIZEOF_VOID_P 4)
expect(${scratch}/first "no 0.2" "no")

if(failures GREATER 0)
    message(FATAL_ERROR "${failures} requests were not answered as expected")
endif()
message(STATUS "package version: every request answered as expected")
