# The plug-in kit as a CMake package for plug-in projects (the SDK that
# `plugin new` writes into a project): build/sdk/SorvenixPluginKitConfig.cmake
# defines the target SorvenixPluginKit over the kit and Platform libraries
# of this build, with their headers and dependencies.
set(SORVENIX_SDK_DIR ${CMAKE_BINARY_DIR}/sdk)
set(sdk_link_options "")
if(SORVENIX_SANITIZE)
  set(sdk_link_options "-fsanitize=address,undefined")
endif()
file(GENERATE OUTPUT ${SORVENIX_SDK_DIR}/SorvenixPluginKitConfig.cmake CONTENT "\
include(CMakeFindDependencyMacro)
find_dependency(Threads)
find_dependency(ICU 72 COMPONENTS uc i18n)
find_dependency(Boost 1.81 COMPONENTS json)
find_dependency(pugixml)
if(NOT TARGET SorvenixPluginKit)
  add_library(SorvenixPluginKit INTERFACE IMPORTED)
  set_target_properties(SorvenixPluginKit PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES \"${PROJECT_SOURCE_DIR}/Sources\"
    INTERFACE_LINK_OPTIONS \"${sdk_link_options}\"
    INTERFACE_LINK_LIBRARIES \"$<TARGET_FILE:plugin-kit>;$<TARGET_FILE:Platform>;Threads::Threads;ICU::uc;ICU::i18n;Boost::json;pugixml::pugixml\")
endif()
")
