# Windows programs under Wine, as CTest fixtures:
#   wine_prefix   a private prefix in ${ZORV_WINE_DIR}, its COM1..COM5 mapped through the registry
#                 to links in ${ZORV_WINE_DIR}/ports, and a persistent Wine server;
#   wine_comN     a virtual instrument (the Linux zorv-sim) on a pty, linked as COMN's target.
# COM4 never gets an instrument: it is the mapped port whose device is gone. COM5 is the spare
# port: a test with SPARE gets an instrument of its own there (with SIM_ARGS), for its length only.
#
#   zorv_wine_instrument(PORT COM2 [SIM_ARGS --fault silent ...])   declare an instrument fixture
#   zorv_add_wine_test(NAME n COMMAND target args... [INSTRUMENT COM1] [EXIT_CODE k] [GTEST]
#                      [SPARE [SIM_ARGS --pace ...]])
# GTEST: a GoogleTest program passes only when it reports its end. Under Wine a program that a
# signal ends (a ^C arriving on a tty left with ISIG on) exits with code 0 in mid-run.
# A test program sees its instrument's port in ZORV_INSTRUMENT_PORT, the instrument's saved memory
# (rewritten after every stored write) in ZORV_INSTRUMENT_STATE, a reference file whose curves
# match that memory in ZORV_INSTRUMENT_REFERENCE (both as Z:\ paths), and the dead port in
# ZORV_DEAD_PORT. Their names do not start with "com1.": Windows (and Wine) open COM1.<anything>
# as the serial port itself.
set(ZORV_WINE_DIR ${CMAKE_BINARY_DIR}/wine)
set(ZORV_SIM_EXECUTABLE "" CACHE FILEPATH "The Linux zorv-sim of a Linux build, the instrument of the Wine tests")
set(ZORV_DEAD_PORT COM4)
set(ZORV_SPARE_PORT COM5)
set(zorv_wine_fixture ${CMAKE_SOURCE_DIR}/tests/wine/wine_fixture)
set(zorv_with_instrument ${CMAKE_SOURCE_DIR}/tests/wine/with_instrument)

if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  message(WARNING "No wine found: the Windows test programs are built but not run")
endif()

set(zorv_wine_env
    WINEPREFIX=${ZORV_WINE_DIR}/prefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
    ZORV_DEAD_PORT=${ZORV_DEAD_PORT})

if(CMAKE_CROSSCOMPILING_EMULATOR)
  file(MAKE_DIRECTORY ${ZORV_WINE_DIR})
  add_test(NAME wine_prefix_up COMMAND ${zorv_wine_fixture} prefix-up ${ZORV_WINE_DIR})
  add_test(NAME wine_prefix_down COMMAND ${zorv_wine_fixture} prefix-down ${ZORV_WINE_DIR})
  set_tests_properties(wine_prefix_up PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT 300)
  set_tests_properties(wine_prefix_down PROPERTIES FIXTURES_CLEANUP wine_prefix TIMEOUT 60)
endif()

function(zorv_wine_instrument)
  cmake_parse_arguments(I "" "PORT" "SIM_ARGS" ${ARGN})
  if(NOT I_PORT MATCHES "^COM[1-3]$")
    message(FATAL_ERROR "zorv_wine_instrument: PORT is COM1, COM2 or COM3 (${ZORV_DEAD_PORT} stays without device)")
  endif()
  string(TOLOWER ${I_PORT} port)
  set_property(GLOBAL APPEND PROPERTY ZORV_WINE_INSTRUMENTS ${I_PORT})
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR OR NOT ZORV_SIM_EXECUTABLE)
    return()
  endif()
  add_test(NAME wine_instrument_${port}_up
           COMMAND ${zorv_wine_fixture} instrument-up ${ZORV_WINE_DIR} ${I_PORT} ${ZORV_SIM_EXECUTABLE} ${I_SIM_ARGS})
  add_test(NAME wine_instrument_${port}_down COMMAND ${zorv_wine_fixture} instrument-down ${ZORV_WINE_DIR} ${I_PORT})
  set_tests_properties(wine_instrument_${port}_up PROPERTIES FIXTURES_SETUP wine_${port}
                       FIXTURES_REQUIRED wine_prefix RESOURCE_LOCK wine_${port} TIMEOUT 60)
  set_tests_properties(wine_instrument_${port}_down PROPERTIES FIXTURES_CLEANUP wine_${port}
                       RESOURCE_LOCK wine_${port} TIMEOUT 60)
endfunction()

function(zorv_add_wine_test)
  cmake_parse_arguments(T "GTEST;SPARE" "NAME;INSTRUMENT;EXIT_CODE" "COMMAND;SIM_ARGS" ${ARGN})
  if(T_SPARE)
    if(T_INSTRUMENT OR NOT "${T_EXIT_CODE}" STREQUAL "")
      message(FATAL_ERROR "${T_NAME}: SPARE goes with neither INSTRUMENT nor EXIT_CODE")
    endif()
    list(POP_FRONT T_COMMAND first)
    if(TARGET ${first})
      set(first ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${first}>)
    endif()
    set(T_COMMAND ${zorv_with_instrument} ${ZORV_WINE_DIR} ${ZORV_SPARE_PORT} "${ZORV_SIM_EXECUTABLE}"
                  ${T_SIM_ARGS} -- ${first} ${T_COMMAND})
  endif()
  if(NOT "${T_EXIT_CODE}" STREQUAL "")
    # CTest knows only zero and "any other"; a front end's exit codes are checked exactly.
    list(POP_FRONT T_COMMAND target)
    add_test(NAME ${T_NAME}
             COMMAND ${CMAKE_COMMAND} -DEXPECT=${T_EXIT_CODE} -P ${CMAKE_SOURCE_DIR}/tests/wine/expect_exit.cmake
                     ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${target}> ${T_COMMAND})
  else()
    add_test(NAME ${T_NAME} COMMAND ${T_COMMAND})
  endif()
  set(fixtures wine_prefix)
  set(env ${zorv_wine_env})
  if(T_INSTRUMENT)
    get_property(instruments GLOBAL PROPERTY ZORV_WINE_INSTRUMENTS)
    if(NOT T_INSTRUMENT IN_LIST instruments)
      message(FATAL_ERROR "${T_NAME}: no zorv_wine_instrument(PORT ${T_INSTRUMENT}) declared")
    endif()
    string(TOLOWER ${T_INSTRUMENT} port)
    list(APPEND fixtures wine_${port})
    string(REPLACE "/" "\\" windows_dir "Z:${ZORV_WINE_DIR}")
    list(APPEND env ZORV_INSTRUMENT_PORT=${T_INSTRUMENT} "ZORV_INSTRUMENT_STATE=${windows_dir}\\instrument-${port}.state"
         "ZORV_INSTRUMENT_REFERENCE=${windows_dir}\\instrument-${port}-ref.bin")
    set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK wine_${port})
    if(NOT ZORV_SIM_EXECUTABLE)
      message(WARNING "${T_NAME} needs the virtual instrument: configure with -DZORV_SIM_EXECUTABLE=<linux build>/sim/zorv-sim")
      set_tests_properties(${T_NAME} PROPERTIES DISABLED TRUE)
    endif()
  endif()
  if(T_SPARE)
    set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK wine_${ZORV_SPARE_PORT})
    if(NOT ZORV_SIM_EXECUTABLE)
      set_tests_properties(${T_NAME} PROPERTIES DISABLED TRUE)
    endif()
  endif()
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set_tests_properties(${T_NAME} PROPERTIES DISABLED TRUE)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES FIXTURES_REQUIRED "${fixtures}" ENVIRONMENT "${env}"
                       ENVIRONMENT_MODIFICATION "DISPLAY=unset:;WAYLAND_DISPLAY=unset:" TIMEOUT 300)
  if(T_GTEST)
    set_tests_properties(${T_NAME} PROPERTIES PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] [0-9]+ tests?\\."
                         FAIL_REGULAR_EXPRESSION "\\[  FAILED  \\]")
  endif()
endfunction()
