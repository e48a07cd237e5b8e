# A test list that has gone missing (renamed, deleted) must stop the configure step, not drop its
# tests without a word. Configures a copy of the source tree without one list and expects failure.
# Run as: cmake -DSOURCE=<source dir> -DWORK=<scratch dir> -P missing_test_list.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/src")
file(GLOB entries RELATIVE "${SOURCE}" "${SOURCE}/*")
foreach(entry IN LISTS entries)
  if(NOT entry MATCHES "^(build|\\.git)$")
    file(COPY "${SOURCE}/${entry}" DESTINATION "${WORK}/src")
  endif()
endforeach()
file(REMOVE "${WORK}/src/tests/sim_tests.cmake")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${WORK}/src" -B "${WORK}/build" -DZORV_BUILD_BENCH=OFF
                RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
file(REMOVE_RECURSE "${WORK}")
if(result EQUAL 0)
  message(FATAL_ERROR "configured without tests/sim_tests.cmake: its tests would silently be gone")
endif()
if(NOT errors MATCHES "sim_tests.cmake")
  message(FATAL_ERROR "configure failed, but not over the missing list:\n${errors}")
endif()
