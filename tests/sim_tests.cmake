zorv_add_test(test_instrument GTEST SOURCES test_instrument.cpp LIBS zorv_sim)
zorv_add_test(test_pty_host GTEST SOURCES test_pty_host.cpp support/stopwatch.h LIBS zorv_sim)
