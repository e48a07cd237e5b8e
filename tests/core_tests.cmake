# Core tests beside the Qt-free list (qt_free_core_tests.cmake): the session on the virtual
# instrument, GoogleTest, no widget, no Qt in the test code.
zorv_add_test(test_session GTEST SOURCES test_session.cpp support/session_fixture.h LIBS zorv_session zorv_sim)
zorv_add_test(test_session_observer GTEST SOURCES test_session_observer.cpp support/session_fixture.h LIBS zorv_session zorv_sim)
zorv_add_test(test_session_wire_traces GTEST SOURCES test_session_wire_traces.cpp support/session_fixture.h
              LIBS zorv_session zorv_sim)
target_compile_definitions(test_session_wire_traces PRIVATE ZORV_WIRE_TRACES="${CMAKE_CURRENT_SOURCE_DIR}/data/wire_traces.txt")

# QtTest programs of the settings file and the open-port reasons.
foreach(name test_profile_file test_port_errors)
  zorv_add_test(${name} QTEST SOURCES ${name}.cpp LIBS zorv_core)
endforeach()
# The core's Windows-1250 table against Qt's codec, which the window used before.
zorv_add_test(test_code_page_qt QTEST SOURCES test_code_page_qt.cpp LIBS zorv_core Qt6::Core)
