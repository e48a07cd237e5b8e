# Port discovery, the COM entries, the reasons for a refused open, low latency.
zorv_add_test(test_port_discovery GTEST SOURCES test_port_discovery.cpp support/fake_machine.h LIBS zorv_core)
zorv_add_test(test_device_names GTEST SOURCES test_device_names.cpp support/fake_machine.h LIBS zorv_core)
zorv_add_test(test_port_reasons GTEST OWN_MAIN SOURCES test_port_reasons.cpp support/fake_machine.h LIBS zorv_core)
zorv_add_test(test_port_discovery_window QTEST SOURCES test_port_discovery_window.cpp support/fake_machine.h support/sim_fixture.h LIBS zorv_gui zorv_sim)
