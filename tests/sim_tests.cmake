zorv_add_gtest(test_instrument SOURCES test_instrument.cpp LIBS zorv_sim)
zorv_add_gtest(test_pty_host SOURCES test_pty_host.cpp LIBS zorv_sim)
