zorv_add_test(test_instrument QTEST SOURCES test_instrument.cpp LIBS zorv_sim)
zorv_add_test(test_pty_host QTEST SOURCES test_pty_host.cpp LIBS zorv_sim)
