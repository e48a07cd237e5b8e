# The service record: the library on real files, and both front ends against the virtual instrument.
zorv_add_gtest(test_service_record SOURCES test_service_record.cpp LIBS zorv_records)
zorv_add_gtest(test_record_queue SOURCES test_record_queue.cpp LIBS zorv_records)
zorv_add_gtest(test_record_history SOURCES test_record_history.cpp LIBS zorv_records)
zorv_add_gtest(test_zorvctl_records SOURCES test_zorvctl_records.cpp support/cli_fixture.h support/process.h LIBS zorv_sim
               nlohmann_json::nlohmann_json)
target_compile_definitions(test_zorvctl_records PRIVATE ZORVCTL="$<TARGET_FILE:zorvctl>")
add_dependencies(test_zorvctl_records zorvctl)
zorv_add_test(test_service_records_window SOURCES test_service_records_window.cpp support/sim_fixture.h
              LIBS zorv_gui zorv_sim)
# Files read and replaced safely: hostile inputs, planted links, a user folder with Polish letters.
zorv_add_gtest(test_guarded_files SOURCES test_guarded_files.cpp LIBS zorv_records)
