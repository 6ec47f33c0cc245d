# A built-in plug-in program without entitlements, laid out as the host
# checks built-in plug-ins: its Info.plist embedded in the executable
# (.sorvenix_info), the executable signed ad hoc, and its bundle with
# plugin.json under build/builtin-plugins/<bundle>.sorvenixplugin.
function(sorvenix_builtin_plugin target bundle)
  add_dependencies(${target} sorvenix-codesign)
  set(folder ${CMAKE_BINARY_DIR}/builtin-plugins/${bundle}.sorvenixplugin)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND objcopy --add-section .sorvenix_info=${CMAKE_CURRENT_SOURCE_DIR}/Info.plist
            --set-section-flags .sorvenix_info=noload,readonly $<TARGET_FILE:${target}>
    COMMAND $<TARGET_FILE:sorvenix-codesign> --force --sign - $<TARGET_FILE:${target}>
    VERBATIM)
  # Copied at configure time, and again whenever the file changes.
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/plugin.json ${folder}/plugin.json COPYONLY)
endfunction()
