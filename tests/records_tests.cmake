# The service record (the library on real files: qt_free_core_tests.cmake): its history, and both
# front ends against the virtual instrument.
zorv_add_test(test_record_history GTEST SOURCES test_record_history.cpp LIBS zorv_records)
zorv_add_test(test_record_batches GTEST SOURCES test_record_batches.cpp support/temp_folder.h LIBS zorv_records
              nlohmann_json::nlohmann_json)
zorv_add_test(test_zorvctl_records GTEST SOURCES test_zorvctl_records.cpp support/cli_fixture.h support/process.h LIBS zorv_sim
              nlohmann_json::nlohmann_json)
target_compile_definitions(test_zorvctl_records PRIVATE ZORVCTL="$<TARGET_FILE:zorvctl>")
add_dependencies(test_zorvctl_records zorvctl)
zorv_add_test(test_service_records_window QTEST SOURCES test_service_records_window.cpp support/sim_fixture.h
              LIBS zorv_gui zorv_sim)
