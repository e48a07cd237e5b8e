# Installation: the programs with their manual pages, a desktop entry, AppStream metadata and
# the application icon in the sizes the icon theme looks for. The Debian package (debian/) is
# made from exactly these rules.
include(GNUInstallDirs)

# Every installed program has a manual page docs/man/<program>.1; zorvctl joins when it is built.
set(ZORV_PROGRAMS zorv9000 zorv-sim)
if(TARGET zorvctl)
  list(APPEND ZORV_PROGRAMS zorvctl)
endif()
foreach(program IN LISTS ZORV_PROGRAMS)
  set(page ${PROJECT_SOURCE_DIR}/docs/man/${program}.1)
  if(NOT EXISTS ${page})
    message(FATAL_ERROR "${program} is installed but has no manual page ${page}")
  endif()
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
install(TARGETS ${ZORV_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET zorvctl)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/parameter-file.md ${PROJECT_SOURCE_DIR}/docs/json-output.md
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # Where Debian's bash-completion loads a command's completion on demand, and zsh's vendor
  # functions folder on its $fpath.
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/completion/zorvctl.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME zorvctl)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/completion/_zorvctl DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
endif()

set(ZORV_ICON_SIZES 16 22 24 32 48 64 128 256)

# The icons are drawn by the tool's own picture code, so they always match the window icon.
add_executable(zorv_render_icon ${PROJECT_SOURCE_DIR}/packaging/render_icon.cpp)
target_link_libraries(zorv_render_icon PRIVATE zorv_pictures zorv_warnings)

set(ZORV_ICON_DIR ${PROJECT_BINARY_DIR}/icons)
set(ZORV_ICON_FILES ${ZORV_ICON_DIR}/scalable/apps/zorv9000.svg)
foreach(size IN LISTS ZORV_ICON_SIZES)
  list(APPEND ZORV_ICON_FILES ${ZORV_ICON_DIR}/${size}x${size}/apps/zorv9000.png)
endforeach()
add_custom_command(
  OUTPUT ${ZORV_ICON_FILES}
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:zorv_render_icon> ${ZORV_ICON_DIR} ${ZORV_ICON_SIZES}
  DEPENDS zorv_render_icon
  COMMENT "Drawing the application icon"
  VERBATIM)
add_custom_target(zorv_icons ALL DEPENDS ${ZORV_ICON_FILES})

install(FILES ${PROJECT_SOURCE_DIR}/packaging/zorv9000.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/60-zorv9000_ftdi_latency.rules DESTINATION lib/udev/rules.d)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/example.zorv_instruments.zorv9000.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${ZORV_ICON_DIR}/scalable/apps/zorv9000.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size IN LISTS ZORV_ICON_SIZES)
  install(FILES ${ZORV_ICON_DIR}/${size}x${size}/apps/zorv9000.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
