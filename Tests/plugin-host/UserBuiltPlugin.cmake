# test-plugin built once more as users build plug-ins (user-built/), for the
# tests that must see what users run: optimised and without sanitizers,
# malloc's arenas and all. A tree that is neither (the sanitizer build CI
# runs) first builds the kit's libraries in a plain Release tree of its own
# (plain-kit/, only those targets), whose SDK the project then uses; an
# optimised tree without sanitizers lends its own SDK.
include(ExternalProject)

set(user_built_tools -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER} -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
                     -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
                     -DCMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER})
if(SORVENIX_SANITIZE OR SORVENIX_SANITIZE_THREAD OR NOT CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$")
  set(plain_kit ${CMAKE_CURRENT_BINARY_DIR}/plain-kit)
  ExternalProject_Add(plain-plugin-kit
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${plain_kit}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release ${user_built_tools}
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${plain_kit} --target ${SORVENIX_SDK_LIBRARIES}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON)
  set(user_built_sdk ${plain_kit}/sdk)
  set(user_built_needs plain-plugin-kit)
else()
  set(user_built_sdk ${SORVENIX_SDK_DIR})
  set(user_built_needs ${SORVENIX_SDK_LIBRARIES})
endif()

set(USER_BUILT_TEST_PLUGIN ${CMAKE_CURRENT_BINARY_DIR}/user-built/test-plugin)
ExternalProject_Add(user-built-test-plugin
  SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/user-built
  BINARY_DIR ${CMAKE_CURRENT_BINARY_DIR}/user-built
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release ${user_built_tools} -DSORVENIX_SDK=${user_built_sdk}
             -DTEST_PLUGIN_SOURCE=${PROJECT_SOURCE_DIR}/Tests/plugin-kit/test-plugin/TestPlugin.cpp
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${USER_BUILT_TEST_PLUGIN}
  DEPENDS ${user_built_needs})
