# `cmake --install` (prefix /usr/local unless --prefix says otherwise):
#   bin/                          the programs, and the built-in plug-ins'
#                                 executables with their signatures (.sig)
#   lib/sorvenix/builtin-plugins/ the built-in plug-ins' bundles
#   lib/sorvenix/importers/       the built-in text importers
#   lib/sorvenix/modules/         parts the programs load at their first use
#   share/dbus-1/services/        the D-Bus activation of sorvenixd
#   share/systemd/user/           sorvenixd's systemd user unit
#   lib/cmake/SorvenixPluginKit/  the plug-in kit's CMake package, with its
#                                 libraries in lib/sorvenix/sdk/ and their
#                                 headers in include/sorvenix/
# The programs find the built-in plug-ins, the importers, the modules and the
# plug-in kit from their own folder (bin/../lib), as they find
# build/builtin-plugins, build/lib/sorvenix/importers and modules, and
# build/sdk from build/bin; the session bus and systemd look in share/ of
# /usr, /usr/local and ~/.local.
install(TARGETS sorvenix-cli sorvenix-cli-commands sorvenix-cli-mcp sorvenixd sorvenix-text sorvenix-mdimport
                sorvenix-sandbox sorvenix-codesign sorvenix-quicklook
        RUNTIME DESTINATION bin)
# Copied byte for byte: their signatures hold the executables' digests.
foreach(plugin sorvenix-calendar sorvenix-notes sorvenix-settings)
  install(PROGRAMS $<TARGET_FILE:${plugin}> DESTINATION bin)
  install(FILES $<TARGET_FILE:${plugin}>.sig DESTINATION bin)
endforeach()
install(DIRECTORY ${CMAKE_BINARY_DIR}/builtin-plugins/ DESTINATION lib/sorvenix/builtin-plugins)
install(DIRECTORY ${SORVENIX_BUILTIN_IMPORTERS}/ DESTINATION lib/sorvenix/importers USE_SOURCE_PERMISSIONS)
install(TARGETS DocumentReadersModule LIBRARY DESTINATION lib/sorvenix/modules)
sorvenix_install_plugin_kit_sdk()

# Written at install time, so that they name the prefix actually used.
set(sorvenixd_templates ${PROJECT_SOURCE_DIR}/Sources/sorvenixd)
install(CODE "
  set(root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  set(SORVENIXD \"\${CMAKE_INSTALL_PREFIX}/bin/sorvenixd\")
  set(SYSTEMD_SERVICE_LINE \"SystemdService=sorvenixd.service\")
  set(SORVENIX_BUNDLE_ID ${SORVENIX_BUNDLE_ID})
  message(STATUS \"Installing: \${root}/share/dbus-1/services/${SORVENIX_BUNDLE_ID}.service\")
  configure_file(${sorvenixd_templates}/dbus-activation.service.in
                 \"\${root}/share/dbus-1/services/${SORVENIX_BUNDLE_ID}.service\" @ONLY)
  message(STATUS \"Installing: \${root}/share/systemd/user/sorvenixd.service\")
  configure_file(${sorvenixd_templates}/systemd-user.service.in \"\${root}/share/systemd/user/sorvenixd.service\" @ONLY)
")
