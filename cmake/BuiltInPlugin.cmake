# A built-in plug-in program: its Info.plist embedded in the executable's
# section .sorvenix_info (where the signature check reads it), and its
# plugin.json in a bundle folder of build/share/sorvenix/builtin, where the
# host finds the built-in plug-ins beside the programs in build/bin.
function(sorvenix_builtin_plugin target bundle)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND objcopy --add-section .sorvenix_info=${CMAKE_CURRENT_SOURCE_DIR}/Info.plist $<TARGET_FILE:${target}>
    VERBATIM)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/plugin.json
                 ${CMAKE_BINARY_DIR}/share/sorvenix/builtin/${bundle}.sorvenixplugin/plugin.json COPYONLY)
endfunction()
