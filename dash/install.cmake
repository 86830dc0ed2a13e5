# quorl-dash, its manual page (it carries the project's version and where the examples go) and
# the example layouts with their pictures.
install(TARGETS quorl-dash RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT quorl)
configure_file(quorl-dash.1.in ${CMAKE_CURRENT_BINARY_DIR}/quorl-dash.1 @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/quorl-dash.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT quorl)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/dash/
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/dash COMPONENT quorl)
