# marvolt-cli play: the command in process over a fake port, and the built
# binary run without a cable.
marvolt_add_test(test_cli_play ${CMAKE_CURRENT_LIST_DIR}/play_test.cpp ${CMAKE_SOURCE_DIR}/tests/jtag/fake_port.cpp)
target_link_libraries(test_cli_play PRIVATE marvolt_cli)
target_compile_definitions(test_cli_play PRIVATE MARVOLT_CLI="$<TARGET_FILE:marvolt-cli>")
add_dependencies(test_cli_play marvolt-cli)

add_test(NAME cli_play_without_cable
         COMMAND ${CMAKE_COMMAND} -DCLI=$<TARGET_FILE:marvolt-cli> -DWORK=${CMAKE_CURRENT_BINARY_DIR}
                 -P ${CMAKE_CURRENT_LIST_DIR}/play_smoke.cmake)
set_tests_properties(cli_play_without_cable PROPERTIES SKIP_REGULAR_EXPRESSION "a cable is attached"
                     ENVIRONMENT "LC_ALL=C;LANGUAGE=")
