# The test programs' frameworks and the one way to add a test program.
# GoogleTest: Debian's libgtest-dev on the build machine; for a cross build, built from Debian's
# sources (package googletest) with the cross compiler. QtTest with the window.
if(CMAKE_CROSSCOMPILING)
  set(ZORV_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources, built with the cross compiler")
  if(NOT EXISTS ${ZORV_GTEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "No GoogleTest sources in ${ZORV_GTEST_SOURCE_DIR} (Debian package googletest)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${ZORV_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
else()
  find_package(GTest REQUIRED)
endif()
if(NOT ZORV_CORE_ONLY)
  find_package(Qt6 REQUIRED COMPONENTS Test)
endif()

# zorv_add_test(NAME GTEST|QTEST [OWN_MAIN] [INSTRUMENT COMn] SOURCES ... LIBS ...)
# A test program on GoogleTest (its main from gtest_main unless OWN_MAIN) or QtTest, and its test.
# On Linux a QtTest program runs on the offscreen platform. Under Wine (cmake/wine_tests.cmake) it
# runs in the build folder's prefix, a QtTest program on the minimal platform with the system's
# fonts; with INSTRUMENT COMn it gets a virtual instrument behind that port.
function(zorv_add_test name)
  cmake_parse_arguments(T "GTEST;QTEST;OWN_MAIN" "INSTRUMENT" "SOURCES;LIBS" ${ARGN})
  if(T_GTEST STREQUAL T_QTEST)
    message(FATAL_ERROR "zorv_add_test(${name}): say GTEST or QTEST")
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} zorv_warnings)
  if(T_QTEST)
    target_link_libraries(${name} PRIVATE Qt6::Test)
  elseif(T_OWN_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  if(COMMAND zorv_add_wine_test)
    set(options)
    if(T_INSTRUMENT)
      list(APPEND options INSTRUMENT ${T_INSTRUMENT})
    endif()
    if(T_GTEST)
      zorv_add_wine_test(NAME ${name} COMMAND ${name} ${options} GTEST)
    else()
      # The offscreen platform draws no text on Windows; minimal with enable_fonts draws with the
      # system's fonts. A static Qt links only its default platform (windows): the headless one is
      # asked for. QtTest under Wine logs to the debugger unless told to use the console; Wine
      # hands the WINEQT_* variables to the program as QT_*.
      qt_import_plugins(${name} INCLUDE Qt6::QMinimalIntegrationPlugin)
      zorv_add_wine_test(NAME ${name} COMMAND ${name} -platform minimal:enable_fonts ${options})
      set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT WINEQT_FORCE_STDERR_LOGGING=1
                                                          WINEQT_QPA_PLATFORM=minimal:enable_fonts)
    endif()
  else()
    if(T_INSTRUMENT)
      message(FATAL_ERROR "zorv_add_test(${name}): INSTRUMENT is for the Windows tests under Wine")
    endif()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 600)
    if(T_QTEST)
      set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    endif()
  endif()
endfunction()
