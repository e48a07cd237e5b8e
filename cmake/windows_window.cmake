# The window for Windows: the same app/ sources on the static Qt for Windows that
# scripts/build-qt-windows makes, configured through that Qt's toolchain file, which chains to
# cmake/mingw-w64-x86_64.cmake: the preset windows (CMakePresets.json), cmake --preset windows.
# One static zorv9000.exe in the WIN32 subsystem (no console beside the window). A static Qt's
# CMake links its default plugins, the windows platform among them, into every program of Qt6::Gui.
set(CMAKE_AUTOMOC ON)

set(ZORV_RENDER_ICON_EXECUTABLE "" CACHE FILEPATH
    "The zorv_render_icon of a Linux build: draws the window icon into the Windows icon resource")
if(NOT EXISTS "${ZORV_RENDER_ICON_EXECUTABLE}")
  message(FATAL_ERROR "The Windows window needs -DZORV_RENDER_ICON_EXECUTABLE=<linux build>/zorv_render_icon")
endif()

add_subdirectory(app)
set_target_properties(zorv9000 PROPERTIES WIN32_EXECUTABLE ON)

set(ZORV_WINDOWS_ICON ${CMAKE_BINARY_DIR}/resources/zorv9000.ico)
add_custom_command(
  OUTPUT ${ZORV_WINDOWS_ICON}
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${ZORV_RENDER_ICON_EXECUTABLE} --windows-icon ${ZORV_WINDOWS_ICON}
  DEPENDS ${ZORV_RENDER_ICON_EXECUTABLE}
  COMMENT "Drawing the window icon into zorv9000.ico"
  VERBATIM)
add_custom_target(zorv_windows_icon DEPENDS ${ZORV_WINDOWS_ICON})
add_dependencies(zorv9000 zorv_windows_icon)
zorv_windows_resources(zorv9000 "ZORV 9000 service tool" ICON ${ZORV_WINDOWS_ICON})

add_custom_target(zorv9000_package ALL
                  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:zorv9000> ${CMAKE_BINARY_DIR}/zorv9000.exe
                  DEPENDS zorv9000 COMMENT "build folder's zorv9000.exe")
install(TARGETS zorv9000 RUNTIME DESTINATION bin)
include(cmake/windows_package.cmake)
if(ZORV_BUILD_TESTS)
  include(tests/win32/window_tests.cmake)
endif()
