# The layout and its plan (quorl_dash_layout): the YAML file read into the model the other parts
# use, checked with every error's place, and what each widget's update costs on the bus.
add_library(quorl_dash_layout STATIC layout.cpp plan.cpp plan_report.cpp)
target_include_directories(quorl_dash_layout PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
# The board model's geometry and the bridge's packets; libquorl's attribute names and the picture
# library's colours and fits; the sources' setups, which a layout holds.
target_link_libraries(quorl_dash_layout PUBLIC quorl::quorl quorl::picture quorl_dash_sources
                                        PRIVATE quorl_board ch341_api PkgConfig::YAMLCPP
                                                json_headers quorl_flags)

add_executable(quorl-dash main.cpp dash_cli.cpp cli_common.cpp cli_values.cpp)
# OUT written whole through the picture core's files, so that a viewer never reads half of it.
target_link_libraries(quorl-dash PRIVATE quorl_dash_layout quorl_console quorl_imaging
                                         PkgConfig::CLI11 quorl_flags)
target_compile_definitions(quorl-dash PRIVATE QUORL_VERSION="${PROJECT_VERSION}")
