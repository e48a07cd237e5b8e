# zorvctl as a process against the virtual instrument.
zorv_add_test(test_zorvctl GTEST SOURCES test_zorvctl.cpp support/cli_fixture.h support/process.h LIBS zorv_sim nlohmann_json::nlohmann_json)
target_compile_definitions(test_zorvctl PRIVATE ZORVCTL="$<TARGET_FILE:zorvctl>")
add_dependencies(test_zorvctl zorvctl)
# zorvctl on a fake machine: ports --details, and other programs' lock files.
zorv_add_test(test_zorvctl_ports GTEST SOURCES test_zorvctl_ports.cpp support/cli_fixture.h support/fake_machine.h support/process.h LIBS zorv_sim nlohmann_json::nlohmann_json)
target_compile_definitions(test_zorvctl_ports PRIVATE ZORVCTL="$<TARGET_FILE:zorvctl>"
                           ZORV_COMPLETION_DIR="${PROJECT_SOURCE_DIR}/packaging/completion")
add_dependencies(test_zorvctl_ports zorvctl)
# zorvctl against hostile files, folders and ports.
zorv_add_test(test_zorvctl_hostile GTEST SOURCES test_zorvctl_hostile.cpp support/cli_fixture.h support/process.h LIBS zorv_sim nlohmann_json::nlohmann_json)
target_compile_definitions(test_zorvctl_hostile PRIVATE ZORVCTL="$<TARGET_FILE:zorvctl>")
add_dependencies(test_zorvctl_hostile zorvctl)
# zorvctl on several instruments at once, and --port all on a fake machine.
zorv_add_test(test_zorvctl_bench GTEST SOURCES test_zorvctl_bench.cpp support/cli_fixture.h support/fake_machine.h support/process.h LIBS zorv_sim nlohmann_json::nlohmann_json)
target_compile_definitions(test_zorvctl_bench PRIVATE ZORVCTL="$<TARGET_FILE:zorvctl>")
add_dependencies(test_zorvctl_bench zorvctl)
# The progress line's estimate of the time left, on a clock of the test's making.
zorv_add_test(test_progress_estimate GTEST SOURCES test_progress_estimate.cpp ${PROJECT_SOURCE_DIR}/cli/progress.cpp LIBS zorv_session)
