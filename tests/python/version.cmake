# The package's version is the project's: python/quorl/__init__.py's __version__, which
# pyproject.toml gives the wheel, against project()'s. Two places, since the wheel is built from
# python/ alone (scripts/package), where CMakeLists.txt is not there to read.
#   cmake -Dpackage=<python/> -Dexpected=<PROJECT_VERSION> -P version.cmake
file(STRINGS ${package}/quorl/__init__.py line REGEX "^__version__ = ")
if(NOT line MATCHES "^__version__ = \"([^\"]*)\"$")
    message(FATAL_ERROR "python/quorl/__init__.py has no __version__ = \"...\" line: '${line}'")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL expected)
    message(FATAL_ERROR "python/quorl/__init__.py has __version__ ${CMAKE_MATCH_1} where "
                        "CMakeLists.txt's project() has ${expected}: change both")
endif()
file(STRINGS ${package}/pyproject.toml dynamic REGEX "^version = ")
if(NOT dynamic STREQUAL "version = { attr = \"quorl.__version__\" }")
    message(FATAL_ERROR "python/pyproject.toml does not take its version from "
                        "quorl.__version__: '${dynamic}'")
endif()
message(STATUS "the package's version is the project's, ${expected}")
