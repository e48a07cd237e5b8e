# The settings file and the termination signals: core tests in GoogleTest, no Qt.
zorv_add_gtest(test_settings_file SOURCES test_settings_file.cpp LIBS zorv_settings)
zorv_add_gtest(test_settings_location SOURCES test_settings_location.cpp LIBS zorv_settings)
# Through a start and a Close of the real window.
zorv_add_test(test_settings_forms SOURCES test_settings_forms.cpp support/form_fixture.h LIBS zorv_gui)
# The real zorv9000 under Xvfb, driven with xdotool, signalled in the middle of a paced write.
add_test(NAME test_termination COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/test_termination.sh
                                       $<TARGET_FILE:zorv9000> $<TARGET_FILE:zorv-sim>)
set_tests_properties(test_termination PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
zorv_add_gtest(test_termination_signals SOURCES test_termination_signals.cpp LIBS zorv_core)
zorv_add_test(test_write_stop SOURCES test_write_stop.cpp support/sim_fixture.h LIBS zorv_gui zorv_sim)
zorv_add_test(test_session_end SOURCES test_session_end.cpp support/sim_fixture.h LIBS zorv_gui zorv_sim)
