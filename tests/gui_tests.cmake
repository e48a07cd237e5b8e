zorv_add_test(test_main_window SOURCES test_main_window.cpp support/fake_platform.h support/form_fixture.h LIBS zorv_gui)
zorv_add_test(test_range_grid SOURCES test_range_grid.cpp LIBS zorv_gui)
