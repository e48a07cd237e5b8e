# Core tests beside the Qt-free list (qt_free_core_tests.cmake): the session on the virtual
# instrument, GoogleTest, no widget, no Qt in the test code.
zorv_add_test(test_session GTEST SOURCES test_session.cpp support/session_fixture.h LIBS zorv_session zorv_sim)
zorv_add_test(test_session_observer GTEST SOURCES test_session_observer.cpp support/session_fixture.h LIBS zorv_session zorv_sim)
zorv_add_test(test_session_wire_traces GTEST SOURCES test_session_wire_traces.cpp support/session_fixture.h
              LIBS zorv_session zorv_sim)
target_compile_definitions(test_session_wire_traces PRIVATE ZORV_WIRE_TRACES="${CMAKE_CURRENT_SOURCE_DIR}/data/wire_traces.txt")

# The open-port reasons: a core test like those above.
zorv_add_test(test_port_errors GTEST SOURCES test_port_errors.cpp LIBS zorv_core)

# Not a core test: the core's Windows-1250 table against Qt's codec, which the window used before,
# so this one program links Qt.
zorv_add_test(test_code_page_qt QTEST SOURCES test_code_page_qt.cpp LIBS zorv_core Qt6::Core)
