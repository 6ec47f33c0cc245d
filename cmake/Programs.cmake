# The target "programs": every program the README shows, with what each
# needs at run time (the commands and MCP programs, the signing tool and the
# sandbox launcher beside sorvenix-cli, the plug-in kit that new plug-in
# projects link against, the text importers, the built-in plug-ins' bundles).
# scripts/run builds this rather than everything, which would add the tests
# and the benchmarks. Included last: the programs come from every folder.
add_custom_target(programs)
add_dependencies(programs sorvenix-cli sorvenix-cli-commands sorvenix-cli-mcp sorvenixd sorvenix-quicklook
                 sorvenix-text sorvenix-calendar sorvenix-notes sorvenix-settings ${SORVENIX_SDK_LIBRARIES})
