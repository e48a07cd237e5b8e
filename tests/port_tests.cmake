zorv_add_test(test_serial_port QTEST SOURCES test_serial_port.cpp LIBS zorv_core Threads::Threads)
