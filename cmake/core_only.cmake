# The build without the window's Qt, after the core: on Windows zorvctl.exe and the core's tests
# under Wine; on a system without Qt the whole build. The Windows build with Qt adds the window on
# top (cmake/windows_window.cmake).
if(WIN32)
  # The Windows package: the one static zorvctl.exe, copied to the top of the build folder and installed to bin/.
  include(cmake/windows_resources.cmake)
  zorv_windows_resources(zorvctl "ZORV 9000 service tool, command line")
  add_custom_target(zorvctl_package ALL
                    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:zorvctl> ${CMAKE_BINARY_DIR}/zorvctl.exe
                    DEPENDS zorvctl COMMENT "build folder's zorvctl.exe")
  install(TARGETS zorvctl RUNTIME DESTINATION bin)
  if(ZORV_BUILD_TESTS)
    include(cmake/wine_tests.cmake)
    add_subdirectory(tests/win32)
  endif()
endif()
