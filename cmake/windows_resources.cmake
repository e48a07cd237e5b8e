# zorv_windows_resources(TARGET DESCRIPTION [ICON file.ico]): a version resource with the project's
# one version number (version.h), and the icon Explorer and the Start menu show.
function(zorv_windows_resources target description)
  cmake_parse_arguments(R "" "ICON" "" ${ARGN})
  set(ZORV_RC_NAME ${target})
  set(ZORV_RC_DESCRIPTION ${description})
  set(ZORV_RC_ICON "")
  if(R_ICON)
    set(ZORV_RC_ICON "IDI_ICON1 ICON \"${R_ICON}\"")
  endif()
  set(rc ${CMAKE_BINARY_DIR}/resources/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/zorv9000.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  target_link_libraries(${target} PRIVATE zorv_version)
  set_source_files_properties(${rc} TARGET_DIRECTORY ${target} PROPERTIES OBJECT_DEPENDS
                              "${PROJECT_BINARY_DIR}/generated/version.h;${R_ICON}")
endfunction()
