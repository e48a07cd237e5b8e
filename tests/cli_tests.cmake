# zorvctl as a process against the virtual instrument.
zorv_add_gtest(test_zorvctl SOURCES test_zorvctl.cpp support/cli_fixture.h support/process.h LIBS zorv_sim nlohmann_json::nlohmann_json)
target_compile_definitions(test_zorvctl PRIVATE ZORVCTL="$<TARGET_FILE:zorvctl>")
add_dependencies(test_zorvctl zorvctl)
zorv_add_gtest(test_parameter_file SOURCES test_parameter_file.cpp LIBS zorv_parameter_file)
