zorv_add_test(test_pictures SOURCES test_pictures.cpp ${CMAKE_SOURCE_DIR}/app/pictures.cpp ${CMAKE_SOURCE_DIR}/app/pictures.h LIBS Qt6::Widgets)
target_include_directories(test_pictures PRIVATE ${CMAKE_SOURCE_DIR})
