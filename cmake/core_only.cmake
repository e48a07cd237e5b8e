# The Qt-free part of the tree: the core's libraries, zorvctl and their GoogleTest programs. The
# whole build on a system without Qt; the Windows build with Qt adds the window on top
# (cmake/windows_window.cmake).
set(CMAKE_AUTOMOC OFF)
add_compile_definitions(ZORV_VERSION="${PROJECT_VERSION}")

include(cmake/host_headers.cmake)

add_library(zorv_core STATIC)
target_include_directories(zorv_core PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(zorv_core PUBLIC zorv_port zorv_settings zorv_files)

add_subdirectory(files)
add_subdirectory(settings)
add_subdirectory(protocol)
add_subdirectory(link)
add_subdirectory(refdata)
add_subdirectory(session)
add_subdirectory(records)
add_subdirectory(cli)

# The Windows package: the one static zorvctl.exe, copied to the top of the build folder and installed to bin/.
if(WIN32)
  include(cmake/windows_resources.cmake)
  zorv_windows_resources(zorvctl "ZORV 9000 service tool, command line")
  add_custom_target(zorvctl_package ALL
                    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:zorvctl> ${CMAKE_BINARY_DIR}/zorvctl.exe
                    DEPENDS zorvctl COMMENT "build folder's zorvctl.exe")
  install(TARGETS zorvctl RUNTIME DESTINATION bin)
endif()

if(ZORV_BUILD_TESTS)
  enable_testing()
  include(cmake/googletest.cmake)
  if(WIN32)
    include(cmake/wine_tests.cmake)
    add_subdirectory(tests/win32)
  endif()
endif()
