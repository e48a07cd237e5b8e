zorv_add_gtest(test_serial_port SOURCES test_serial_port.cpp LIBS zorv_core Threads::Threads)
