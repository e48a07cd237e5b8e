zorv_add_test(test_main_window QTEST SOURCES test_main_window.cpp support/fake_platform.h support/form_fixture.h LIBS zorv_gui)
zorv_add_test(test_range_grid QTEST SOURCES test_range_grid.cpp LIBS zorv_gui)
zorv_add_test(test_link_supervision QTEST SOURCES test_link_supervision.cpp support/sim_fixture.h LIBS zorv_gui zorv_sim)
zorv_add_test(test_read_transaction QTEST SOURCES test_read_transaction.cpp support/sim_fixture.h LIBS zorv_gui zorv_sim)
zorv_add_test(test_write_transaction QTEST SOURCES test_write_transaction.cpp support/sim_fixture.h LIBS zorv_gui zorv_sim)
zorv_add_test(test_reference_load QTEST SOURCES test_reference_load.cpp support/sim_fixture.h LIBS zorv_gui zorv_sim)
# Window titles as the window system has them: on the X11 platform, under a virtual X server.
find_package(PkgConfig REQUIRED)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
add_executable(test_window_titles test_window_titles.cpp support/form_fixture.h)
target_link_libraries(test_window_titles PRIVATE zorv_gui PkgConfig::XCB Qt6::Test zorv_warnings)
add_test(NAME test_window_titles COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/support/with-xvfb $<TARGET_FILE:test_window_titles>)
# libxkbcommon-x11 hands strndup a buffer without a terminating zero, which AddressSanitizer's
# strndup check reads past; the length it passes is right.
set_tests_properties(test_window_titles PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=xcb" TIMEOUT 120
                     ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append:$<$<BOOL:${ZORV_SANITIZE}>::intercept_strndup=0>")
zorv_add_test(test_progress_paint QTEST SOURCES test_progress_paint.cpp support/sim_fixture.h LIBS zorv_gui zorv_sim)
# The desktop's real boxes and open dialog: default buttons, the details' width, the start folder.
zorv_add_test(test_desktop_dialogs QTEST SOURCES test_desktop_dialogs.cpp support/fake_platform.h support/form_fixture.h LIBS zorv_gui)
