zorv_add_test(test_serial_port GTEST SOURCES test_serial_port.cpp support/stopwatch.h LIBS zorv_core Threads::Threads)
