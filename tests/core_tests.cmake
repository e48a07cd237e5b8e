# Core tests: GoogleTest, no widget, no Qt in the test code.

foreach(name test_int_conversion test_date_code test_encodings test_checksum test_reference_file test_parameter_set)
  zorv_add_gtest(${name} SOURCES ${name}.cpp LIBS zorv_core)
endforeach()
zorv_add_gtest(test_reference_places SOURCES test_reference_places.cpp LIBS zorv_core)
zorv_add_gtest(test_session SOURCES test_session.cpp support/session_fixture.h LIBS zorv_session zorv_sim)
zorv_add_gtest(test_session_observer SOURCES test_session_observer.cpp support/session_fixture.h LIBS zorv_session zorv_sim)
zorv_add_gtest(test_session_wire_traces SOURCES test_session_wire_traces.cpp support/session_fixture.h
               LIBS zorv_session zorv_sim)
target_compile_definitions(test_session_wire_traces PRIVATE ZORV_WIRE_TRACES="${CMAKE_CURRENT_SOURCE_DIR}/data/wire_traces.txt")

# The open-port reasons: a core test like those above.
zorv_add_gtest(test_port_errors SOURCES test_port_errors.cpp LIBS zorv_core)

# Not a core test: the core's Windows-1250 table against Qt's codec, which the window used before,
# so this one program links Qt.
zorv_add_test(test_code_page_qt SOURCES test_code_page_qt.cpp LIBS zorv_core Qt6::Core)
