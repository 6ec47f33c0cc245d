# A program that runs once per request (sorvenix-cli answers a query in one
# process) may take ICU, Boost.JSON, pugixml and the C++ runtime from their
# archives: loading and binding the shared libraries costs such a process
# more than finding its answer. sorvenix_static_runtime(program) asks for it;
# libraries link sorvenix-icu, sorvenix-json and sorvenix-pugixml, which
# follow the program they end up in (a property of that program), so every
# other program keeps the shared libraries. Sanitized builds, whose runtime
# must see the C++ runtime's allocations, and machines without the archives
# keep them too.
find_library(SORVENIX_ICU_I18N_ARCHIVE libicui18n.a)
find_library(SORVENIX_ICU_UC_ARCHIVE libicuuc.a)
find_library(SORVENIX_ICU_DATA_ARCHIVE libicudata.a)
find_library(SORVENIX_BOOST_JSON_ARCHIVE libboost_json.a)
find_library(SORVENIX_PUGIXML_ARCHIVE libpugixml.a)

set(sorvenix_archived $<BOOL:$<TARGET_PROPERTY:SORVENIX_STATIC_RUNTIME>>)
set(sorvenix_shared $<NOT:${sorvenix_archived}>)

add_library(sorvenix-icu INTERFACE)
target_link_libraries(sorvenix-icu INTERFACE
  $<${sorvenix_shared}:ICU::i18n> $<${sorvenix_shared}:ICU::uc>
  $<${sorvenix_archived}:${SORVENIX_ICU_I18N_ARCHIVE}> $<${sorvenix_archived}:${SORVENIX_ICU_UC_ARCHIVE}>
  $<${sorvenix_archived}:${SORVENIX_ICU_DATA_ARCHIVE}> $<${sorvenix_archived}:${CMAKE_DL_LIBS}>)
target_include_directories(sorvenix-icu SYSTEM INTERFACE ${ICU_INCLUDE_DIRS})

add_library(sorvenix-json INTERFACE)
target_link_libraries(sorvenix-json INTERFACE
  $<${sorvenix_shared}:Boost::json> $<${sorvenix_archived}:${SORVENIX_BOOST_JSON_ARCHIVE}>)
target_include_directories(sorvenix-json SYSTEM INTERFACE ${Boost_INCLUDE_DIRS})

add_library(sorvenix-pugixml INTERFACE)
target_link_libraries(sorvenix-pugixml INTERFACE
  $<${sorvenix_shared}:pugixml::pugixml> $<${sorvenix_archived}:${SORVENIX_PUGIXML_ARCHIVE}>)

function(sorvenix_static_runtime program)
  if(SORVENIX_SANITIZE OR SORVENIX_SANITIZE_THREAD OR NOT SORVENIX_ICU_I18N_ARCHIVE OR NOT SORVENIX_ICU_UC_ARCHIVE OR
     NOT SORVENIX_ICU_DATA_ARCHIVE OR NOT SORVENIX_BOOST_JSON_ARCHIVE OR NOT SORVENIX_PUGIXML_ARCHIVE)
    return()
  endif()
  set_target_properties(${program} PROPERTIES SORVENIX_STATIC_RUNTIME ON)
  target_link_options(${program} PRIVATE -static-libstdc++ -static-libgcc)
endfunction()
