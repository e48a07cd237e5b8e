# The Qt-free part of the tree, for a system without Qt (the Windows cross build): the core's
# libraries, zorvctl and their GoogleTest programs.
set(CMAKE_AUTOMOC OFF)
add_compile_definitions(ZORV_VERSION="${PROJECT_VERSION}")

# CLI11 and nlohmann-json are header-only: a cross build takes the build machine's headers, from a
# folder of their own so that nothing else of /usr/include reaches the cross compiler.
if(CMAKE_CROSSCOMPILING)
  set(zorv_host_include ${CMAKE_BINARY_DIR}/host-include)
  file(MAKE_DIRECTORY ${zorv_host_include})
  foreach(header_dir CLI nlohmann)
    find_path(zorv_${header_dir}_root ${header_dir} PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    if(NOT zorv_${header_dir}_root)
      message(FATAL_ERROR "No ${header_dir}/ headers in /usr/include (libcli11-dev, nlohmann-json3-dev)")
    endif()
    file(CREATE_LINK ${zorv_${header_dir}_root}/${header_dir} ${zorv_host_include}/${header_dir} SYMBOLIC)
  endforeach()
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(CLI11::CLI11 nlohmann_json::nlohmann_json PROPERTIES
                        INTERFACE_INCLUDE_DIRECTORIES ${zorv_host_include})
else()
  find_package(CLI11 CONFIG REQUIRED)
  find_package(nlohmann_json 3 CONFIG REQUIRED)
endif()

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
