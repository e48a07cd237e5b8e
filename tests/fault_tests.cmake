# Faults, hang-ups, long runs, slow adapters and damaged settings, against the virtual instrument.
zorv_add_test(test_fault_sweep QTEST SOURCES test_fault_sweep.cpp support/sim_fixture.h support/fault_cases.h LIBS zorv_gui zorv_sim)
zorv_add_test(test_hangup QTEST SOURCES test_hangup.cpp support/sim_fixture.h support/fault_cases.h LIBS zorv_gui zorv_sim)
zorv_add_test(test_usb_timing QTEST SOURCES test_usb_timing.cpp support/sim_fixture.h support/fault_cases.h LIBS zorv_gui zorv_sim)
zorv_add_test(test_soak QTEST SOURCES test_soak.cpp support/sim_fixture.h support/fault_cases.h LIBS zorv_gui zorv_sim)
zorv_add_test(test_settings_robustness QTEST SOURCES test_settings_robustness.cpp support/form_fixture.h LIBS zorv_gui)
# The window's traffic against the recorded wire traces (ZORV_RECORD_WIRE_TRACES=1 records them).
zorv_add_test(record_wire_traces QTEST SOURCES record_wire_traces.cpp support/wire_trace_cases.h support/sim_fixture.h LIBS zorv_gui zorv_sim)
target_compile_definitions(record_wire_traces PRIVATE ZORV_WIRE_TRACES="${CMAKE_CURRENT_SOURCE_DIR}/data/wire_traces.txt")
