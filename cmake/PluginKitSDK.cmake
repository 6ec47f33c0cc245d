# The plug-in kit as a CMake package for plug-in projects (the SDK that
# `plugin new` writes into a project): build/sdk/SorvenixPluginKitConfig.cmake
# defines the target SorvenixPluginKit, which brings every library of the kit
# (the core, the preview builder, the HTML text helpers, the SQLite wrapper)
# and the Platform layer of this build, each as SorvenixPluginKit::<target>
# with its headers and its own dependencies, which the package finds.
# `cmake --install` puts the same package in lib/cmake/SorvenixPluginKit, its
# libraries in lib/sorvenix/sdk and their headers in include/sorvenix
# (sorvenix_install_plugin_kit_sdk, called by Install.cmake); an installed
# `plugin new` finds it there.
set(SORVENIX_SDK_DIR ${CMAKE_BINARY_DIR}/sdk)

# The libraries a plug-in may use, and what they need from the system (the
# targets' links name these packages' imported targets).
set(SORVENIX_SDK_LIBRARIES plugin-kit-preview plugin-kit plugin-kit-html plugin-kit-sqlite Platform)
# How those libraries link ICU, Boost.JSON and pugixml (StaticRuntime.cmake):
# exported with them, not offered on their own.
set(SORVENIX_SDK_LINK_TARGETS sorvenix-icu sorvenix-json sorvenix-pugixml)
set(SORVENIX_SDK_PACKAGES "Threads" "ICU 72 COMPONENTS uc i18n" "Boost 1.81 COMPONENTS json" "pugixml" "SQLite3"
                          "CURL")

# Runs once every target exists (the file is included before the folders
# that make them): the targets' own link interfaces, private dependencies of
# the static libraries included, go into the package as they are.
function(sorvenix_write_plugin_kit_sdk)
  export(TARGETS ${SORVENIX_SDK_LIBRARIES} ${SORVENIX_SDK_LINK_TARGETS} NAMESPACE SorvenixPluginKit::
         FILE ${SORVENIX_SDK_DIR}/SorvenixPluginKitTargets.cmake)
  set(sdk_link_options "")
  if(SORVENIX_SANITIZE)
    set(sdk_link_options "-fsanitize=address,undefined")
  endif()
  set(dependencies "")
  foreach(package IN LISTS SORVENIX_SDK_PACKAGES)
    string(APPEND dependencies "find_dependency(${package})\n")
  endforeach()
  list(TRANSFORM SORVENIX_SDK_LIBRARIES PREPEND "SorvenixPluginKit::" OUTPUT_VARIABLE libraries)
  file(GENERATE OUTPUT ${SORVENIX_SDK_DIR}/SorvenixPluginKitConfig.cmake CONTENT "\
include(CMakeFindDependencyMacro)
${dependencies}include(\"\${CMAKE_CURRENT_LIST_DIR}/SorvenixPluginKitTargets.cmake\")
if(NOT TARGET SorvenixPluginKit)
  add_library(SorvenixPluginKit INTERFACE IMPORTED)
  set_target_properties(SorvenixPluginKit PROPERTIES
    INTERFACE_LINK_OPTIONS \"${sdk_link_options}\"
    INTERFACE_LINK_LIBRARIES \"${libraries}\")
endif()
")
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL sorvenix_write_plugin_kit_sdk)

# The install rules of the package; called once every target exists. The
# build tree's config file serves: it finds its targets file beside itself.
function(sorvenix_install_plugin_kit_sdk)
  install(TARGETS ${SORVENIX_SDK_LIBRARIES} ${SORVENIX_SDK_LINK_TARGETS} EXPORT SorvenixPluginKitTargets
          ARCHIVE DESTINATION lib/sorvenix/sdk)
  install(EXPORT SorvenixPluginKitTargets NAMESPACE SorvenixPluginKit:: DESTINATION lib/cmake/SorvenixPluginKit)
  install(FILES ${SORVENIX_SDK_DIR}/SorvenixPluginKitConfig.cmake DESTINATION lib/cmake/SorvenixPluginKit)
  # The libraries' headers, with the include paths they have in Sources/.
  foreach(folder plugin-kit Platform)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/Sources/${folder} DESTINATION include/sorvenix
            FILES_MATCHING PATTERN "*.hpp" PATTERN "*.h")
  endforeach()
endfunction()
