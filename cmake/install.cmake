# Installation and the Debian package: the tool, the virtual instrument, a desktop entry and
# the application icon in the sizes the icon theme looks for.
include(GNUInstallDirs)

set(ZORV_ICON_SIZES 32 48 64 128 256)

# The icon PNGs are drawn by the tool's own picture code, so they always match the window icon.
add_executable(zorv_render_icon ${PROJECT_SOURCE_DIR}/packaging/render_icon.cpp ${PROJECT_SOURCE_DIR}/app/pictures.cpp)
target_include_directories(zorv_render_icon PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(zorv_render_icon PRIVATE Qt6::Gui)

set(ZORV_ICON_DIR ${PROJECT_BINARY_DIR}/icons)
set(ZORV_ICON_FILES)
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

install(TARGETS zorv9000 zorv-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/zorv9000.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size IN LISTS ZORV_ICON_SIZES)
  install(FILES ${ZORV_ICON_DIR}/${size}x${size}/apps/zorv9000.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zorv9000)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "ZORV 9000 developers")
set(CPACK_PACKAGE_CONTACT "ZORV 9000 developers <zorv9000@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Service tool for the ZORV 9000 measuring instrument")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "Reads the parameters and measuring ranges of a ZORV 9000 instrument over a"
    "serial port, lets them be edited and writes them back. Also ships zorv-sim,"
    "a virtual instrument on a pseudo-terminal for trying the tool without the"
    "hardware.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_NAME zorv9000)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "ZORV 9000 developers <zorv9000@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
