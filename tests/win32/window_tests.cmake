# The window's tests for Windows, built with the window (cmake/windows_window.cmake): its QtTest
# programs that need no X server, under Wine, and zorv9000.exe itself driven end to end on a
# virtual X server.

set(zorv_tests ${CMAKE_SOURCE_DIR}/tests)

zorv_add_test(test_main_window_win32 QTEST SOURCES ${zorv_tests}/test_main_window.cpp LIBS zorv_gui)
zorv_add_test(test_range_grid_win32 QTEST SOURCES ${zorv_tests}/test_range_grid.cpp LIBS zorv_gui)
# Not test_pictures: under Wine the icon's fitted text takes the bitmap "MS Sans Serif" (Windows
# has no "Sans Serif"), which does not grow with the icon. test_settings_forms and
# test_settings_robustness: POSIX files (modes, links, devices); the window's tests on the virtual
# instrument: it runs in the test program on a pty.

# Tells a window that the session ends, as Windows does at log-off.
add_executable(end_session ${zorv_tests}/win32/end_session.cpp)
target_link_libraries(end_session PRIVATE zorv_warnings)
target_link_options(end_session PRIVATE -municode)

# zorv9000.exe as a technician uses it, in a Wine prefix of its own with the virtual instrument
# on COM1; its screenshots of the window under Wine land in window-images/.
if(CMAKE_CROSSCOMPILING_EMULATOR AND ZORV_SIM_EXECUTABLE)
  add_test(NAME zorv9000_win32_end_to_end
           COMMAND ${zorv_tests}/support/with-xvfb ${zorv_tests}/wine/window_end_to_end ${CMAKE_BINARY_DIR}/wine-window
                   ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:zorv9000> $<TARGET_FILE:end_session>
                   ${ZORV_SIM_EXECUTABLE} ${CMAKE_BINARY_DIR}/window-images)
  set_tests_properties(zorv9000_win32_end_to_end PROPERTIES TIMEOUT 300 RESOURCE_LOCK wine_window)
endif()
