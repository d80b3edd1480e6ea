# Installing like a desktop program, and the two Debian packages.
#
# corvana:        <prefix>/lib/corvana/{corvana, data/} with <prefix>/bin/corvana pointing at it
#                 (the host program finds data/ beside its real path), the menu entry and the
#                 icons in the hicolor theme.
# corvana-signal: <prefix>/bin/corvana-signal, its systemd unit, its documentation and a sample
#                 of its options (for /etc/default/corvana-signal).
include(GNUInstallDirs)

set(CORVANA_INSTALL_APP_DIR ${CMAKE_INSTALL_LIBDIR}/corvana)
install(TARGETS corvana RUNTIME DESTINATION ${CORVANA_INSTALL_APP_DIR} COMPONENT corvana)
install(TARGETS corvana_app LIBRARY DESTINATION ${CORVANA_INSTALL_APP_DIR}/data COMPONENT corvana)
install(DIRECTORY ${CMAKE_BINARY_DIR}/data/assets DESTINATION ${CORVANA_INSTALL_APP_DIR}/data COMPONENT corvana)
# A relative link, so the tree works wherever the prefix is.
file(RELATIVE_PATH CORVANA_BIN_TO_APP /${CMAKE_INSTALL_BINDIR} /${CORVANA_INSTALL_APP_DIR}/corvana)
install(CODE "
    set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/corvana\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(REMOVE \"\${link}\")
    file(CREATE_LINK \"${CORVANA_BIN_TO_APP}\" \"\${link}\" SYMBOLIC)
    message(STATUS \"Installing: \${link} -> ${CORVANA_BIN_TO_APP}\")
" COMPONENT corvana)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/corvana.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT corvana)
foreach(size ${CORVANA_APP_ICON_SIZES})
    install(FILES ${CMAKE_BINARY_DIR}/data/assets/app/corvana-${size}.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME corvana.png COMPONENT corvana)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/assets/app/corvana.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT corvana)

if(TARGET corvana-signal)
    install(TARGETS corvana-signal RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT corvana-signal)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/corvana-signal.service
        DESTINATION lib/systemd/system COMPONENT corvana-signal)
    # The options sample goes with the documentation: copied to /etc/default/corvana-signal it
    # becomes the service's configuration (the unit reads that file when it exists).
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/corvana-signal.default
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/corvana-signal/examples RENAME corvana-signal
        COMPONENT corvana-signal)
    install(FILES ${PROJECT_SOURCE_DIR}/docs/signal-server.md
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/corvana-signal COMPONENT corvana-signal)
endif()

set(CPACK_PACKAGE_NAME corvana)
set(CPACK_PACKAGE_VENDOR "Corvana")
set(CPACK_PACKAGE_CONTACT "Corvana developers <dev@corvana.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Remote desktop: share your screen or control another computer")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL corvana corvana-signal)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_CORVANA_PACKAGE_NAME corvana)
set(CPACK_DEBIAN_CORVANA-SIGNAL_PACKAGE_NAME corvana-signal)
set(CPACK_DEBIAN_CORVANA-SIGNAL_PACKAGE_SECTION net)
# Named by hand: the app also needs what it opens at run time (QML modules, GStreamer plug-ins,
# libX11/libXtst/libXrandr), which shlibdeps cannot see.
set(CPACK_DEBIAN_CORVANA_PACKAGE_DEPENDS
    "libqt6core6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6widgets6 (>= 6.4), libqt6dbus6 (>= 6.4), libqt6network6 (>= 6.4), libqt6qml6 (>= 6.4), libqt6quick6 (>= 6.4), libqt6quickcontrols2-6 (>= 6.4), libqt6svg6 (>= 6.4), libqt6websockets6 (>= 6.4), qt6-qpa-plugins, qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-layouts, qml6-module-qtquick-templates, qml6-module-qtquick-window, qml6-module-qtquick-dialogs, qml6-module-qtqml-workerscript, libqcoro6core0, libqcoro6network0, libqcoro6websockets0, libqt6keychain1, libqrencode4, zlib1g, libgstreamer1.0-0 (>= 1.22), libgstreamer-plugins-base1.0-0, libgstreamer-plugins-bad1.0-0, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-plugins-bad, gstreamer1.0-plugins-ugly, gstreamer1.0-nice, gstreamer1.0-libav, gstreamer1.0-x, libx11-6, libxtst6, libxrandr2")
set(CPACK_DEBIAN_CORVANA_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager")
set(CPACK_DEBIAN_CORVANA-SIGNAL_PACKAGE_DEPENDS
    "libqt6core6 (>= 6.4), libqt6network6 (>= 6.4), libqt6websockets6 (>= 6.4), systemd")
set(CPACK_DEBIAN_CORVANA_DESCRIPTION "Remote desktop client and host
 Share this computer's screen with a viewer you approve, or view and control another
 computer, through a Corvana signaling server.")
set(CPACK_DEBIAN_CORVANA-SIGNAL_DESCRIPTION "Signaling server for Corvana
 Assigns device IDs and relays connection requests and WebRTC negotiation between Corvana
 devices; optionally hands out TURN relay credentials.")
include(CPack)
