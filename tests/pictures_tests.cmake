zorv_add_test(test_pictures QTEST SOURCES test_pictures.cpp LIBS zorv_pictures Qt6::Widgets)
