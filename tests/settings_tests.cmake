# The settings file (its library's own tests: qt_free_core_tests.cmake) and the termination signals.
# Through a start and a Close of the real window.
zorv_add_test(test_settings_forms QTEST SOURCES test_settings_forms.cpp support/form_fixture.h LIBS zorv_gui)
# The real zorv9000 under Xvfb, driven with xdotool, signalled in the middle of a paced write.
add_test(NAME test_termination COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/test_termination.sh
                                       $<TARGET_FILE:zorv9000> $<TARGET_FILE:zorv-sim>)
set_tests_properties(test_termination PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
zorv_add_test(test_termination_signals GTEST SOURCES test_termination_signals.cpp LIBS zorv_core)
zorv_add_test(test_write_stop QTEST SOURCES test_write_stop.cpp support/sim_fixture.h LIBS zorv_gui zorv_sim)
zorv_add_test(test_session_end QTEST SOURCES test_session_end.cpp support/sim_fixture.h LIBS zorv_gui zorv_sim)
