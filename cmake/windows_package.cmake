# What a technician gets for Windows: zorv9000-<version>-setup.exe (Debian's makensis) and a
# portable zorv9000-<version>-portable.zip, both from one folder of stripped programs, the manual
# pages as text, the licence and a README.txt.
find_program(ZORV_MAKENSIS makensis)
find_program(ZORV_ZIP zip)
find_program(ZORV_GROFF groff)
if(NOT ZORV_MAKENSIS OR NOT ZORV_ZIP OR NOT ZORV_GROFF)
  message(FATAL_ERROR "The Windows package needs makensis, zip and groff (nsis, zip, groff-base: scripts/setup)")
endif()

set(payload ${CMAKE_BINARY_DIR}/package/payload)
set(ZORV_SETUP_EXE ${CMAKE_BINARY_DIR}/zorv9000-${PROJECT_VERSION}-setup.exe)
set(ZORV_PORTABLE_ZIP ${CMAKE_BINARY_DIR}/zorv9000-${PROJECT_VERSION}-portable.zip)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt.in ${CMAKE_BINARY_DIR}/package/README.txt @ONLY)

# Text files as Notepad likes them: CRLF line ends.
set(crlf sed -i "s/$/\\r/")
set(pages)
foreach(program zorv9000 zorvctl)
  list(APPEND pages ${payload}/${program}.txt)
  add_custom_command(
    OUTPUT ${payload}/${program}.txt
    COMMAND ${CMAKE_COMMAND} -E make_directory ${payload}
    COMMAND sh -c "${ZORV_GROFF} -man -Tutf8 -P-cbou \"$0\" > \"$1\"" ${PROJECT_SOURCE_DIR}/docs/man/${program}.1
            ${payload}/${program}.txt
    COMMAND ${crlf} ${payload}/${program}.txt
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/${program}.1
    COMMENT "${program}(1) as text"
    VERBATIM)
endforeach()
set(texts ${payload}/README.txt ${payload}/LICENCE.txt ${payload}/parameter-file.txt)
add_custom_command(
  OUTPUT ${texts}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${payload}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/package/README.txt ${payload}/README.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/windows/LICENCE.txt ${payload}/LICENCE.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/docs/parameter-file.md ${payload}/parameter-file.txt
  COMMAND ${crlf} ${texts}
  DEPENDS ${CMAKE_BINARY_DIR}/package/README.txt ${PROJECT_SOURCE_DIR}/packaging/windows/LICENCE.txt
          ${PROJECT_SOURCE_DIR}/docs/parameter-file.md
  VERBATIM)
# The programs as shipped: without their debugging symbols.
add_custom_command(
  OUTPUT ${payload}/zorv9000.exe ${payload}/zorvctl.exe
  COMMAND ${CMAKE_COMMAND} -E make_directory ${payload}
  COMMAND ${CMAKE_STRIP} -o ${payload}/zorv9000.exe $<TARGET_FILE:zorv9000>
  COMMAND ${CMAKE_STRIP} -o ${payload}/zorvctl.exe $<TARGET_FILE:zorvctl>
  DEPENDS zorv9000 zorvctl
  COMMENT "Stripped programs for the Windows package"
  VERBATIM)

add_custom_command(
  OUTPUT ${ZORV_SETUP_EXE}
  COMMAND ${ZORV_MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION} -DPAYLOAD=${payload} -DOUTFILE=${ZORV_SETUP_EXE}
          ${PROJECT_SOURCE_DIR}/packaging/windows/zorv9000.nsi
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/windows/zorv9000.nsi ${payload}/zorv9000.exe ${payload}/zorvctl.exe
          ${pages} ${texts}
  COMMENT "The installer, zorv9000-${PROJECT_VERSION}-setup.exe"
  VERBATIM)
add_custom_command(
  OUTPUT ${ZORV_PORTABLE_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${ZORV_PORTABLE_ZIP}
  COMMAND ${ZORV_ZIP} -q -j -X ${ZORV_PORTABLE_ZIP} ${payload}/zorv9000.exe ${payload}/zorvctl.exe ${payload}/README.txt
  DEPENDS ${payload}/zorv9000.exe ${payload}/zorvctl.exe ${payload}/README.txt
  COMMENT "The portable zorv9000-${PROJECT_VERSION}-portable.zip"
  VERBATIM)
add_custom_target(zorv_windows_package ALL DEPENDS ${ZORV_SETUP_EXE} ${ZORV_PORTABLE_ZIP})

if(ZORV_BUILD_TESTS AND COMMAND zorv_add_wine_test)
  string(REPLACE "." "\\." zorv_version_pattern ${PROJECT_VERSION})
  # zorv9000.exe as a bare Windows PC sees it: only system DLLs, the project's version.
  add_test(NAME zorv9000_win32_system_dlls_only
           COMMAND ${CMAKE_SOURCE_DIR}/tests/wine/system_dlls_only ${CMAKE_OBJDUMP} $<TARGET_FILE:zorv9000>
                   ${payload}/zorv9000.exe ${payload}/zorvctl.exe)
  zorv_add_wine_test(NAME zorv9000_win32_version_resource COMMAND zorv_file_version "Z:$<TARGET_FILE:zorv9000>")
  set_tests_properties(zorv9000_win32_version_resource PROPERTIES PASS_REGULAR_EXPRESSION
                       "^${zorv_version_pattern} ${zorv_version_pattern} ${zorv_version_pattern}\\.0")
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    # A prefix of its own, made afresh: the installer meets a Windows that never saw the tool.
    add_test(NAME windows_installer_round_trip
             COMMAND ${CMAKE_SOURCE_DIR}/tests/wine/installer_round_trip ${CMAKE_BINARY_DIR}/installer-test
                     ${ZORV_SETUP_EXE} $<TARGET_FILE:zorv_file_version> ${PROJECT_VERSION})
    set_tests_properties(windows_installer_round_trip PROPERTIES TIMEOUT 600
                         ENVIRONMENT_MODIFICATION "DISPLAY=unset:;WAYLAND_DISPLAY=unset:")
    zorv_add_wine_test(NAME windows_portable_zip INSTRUMENT COM1
                       COMMAND ${CMAKE_SOURCE_DIR}/tests/wine/portable_zip ${CMAKE_BINARY_DIR}/portable-test
                               ${ZORV_PORTABLE_ZIP} ${CMAKE_CROSSCOMPILING_EMULATOR} ${PROJECT_VERSION} COM1
                               ${ZORV_WINE_DIR}/instrument-com1-ref.bin)
    if(ZORV_SIM_EXECUTABLE)
      add_test(NAME windows_portable_window_reference
               COMMAND ${CMAKE_SOURCE_DIR}/tests/wine/portable_window_reference ${CMAKE_BINARY_DIR}/portable-window-test
                       ${ZORV_PORTABLE_ZIP} ${ZORV_SIM_EXECUTABLE})
      set_tests_properties(windows_portable_window_reference PROPERTIES TIMEOUT 300)
    endif()
  endif()
endif()
