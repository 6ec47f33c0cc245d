# A library target takes every source below its folder; a test program every
# *.cpp of its test folder. A subfolder with a CMakeLists.txt of its own is a
# target of its own, and its sources stay out. Adding a file needs no edit here.
#
# Both compile their sources in batches of eight, one translation unit each:
# the headers are parsed once a batch instead of once a file. So a file-local
# name (anonymous namespace, static, using) must not be reused by another
# source of the same target; scripts/check-file-local-names checks it and
# scripts/test runs it.
function(sorvenix_sources out)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB_RECURSE nested CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(list_file IN LISTS nested)
    get_filename_component(folder ${list_file} DIRECTORY)
    string(LENGTH "${folder}/" prefix_length)
    foreach(source IN LISTS sources)
      string(SUBSTRING "${source}" 0 ${prefix_length} head)
      if(head STREQUAL "${folder}/")
        list(REMOVE_ITEM sources ${source})
      endif()
    endforeach()
  endforeach()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

function(sorvenix_library name)
  sorvenix_sources(sources)
  add_library(${name} STATIC ${sources})
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  # Installed, the plug-in kit's headers keep the same include paths
  # (PluginKitSDK.cmake).
  target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/Sources>
                                            $<INSTALL_INTERFACE:include/sorvenix>)
endfunction()

function(sorvenix_tests name)
  sorvenix_sources(sources)
  add_executable(${name} ${sources})
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/Tests)
  target_compile_definitions(${name} PRIVATE SORVENIX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# Sources that stay out of the batches, each its own object in the library.
# Where a source calls a shared library that a lean program must not load
# (the MCP server, the index-only command line), it is linked only when that
# program reaches it, not because a batch mate was reached.
function(sorvenix_single_sources)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
