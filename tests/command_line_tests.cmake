# The programs as processes: --help, --version, wrong arguments, no display.
add_test(NAME test_command_line
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/command_line.sh $<TARGET_FILE:zorv9000> $<TARGET_FILE:zorv-sim>
                 ${PROJECT_VERSION} $<TARGET_FILE:zorvctl>)
