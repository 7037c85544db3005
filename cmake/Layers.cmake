# One static library a layer, each declaring the layers below it that it uses. The include check
# (scripts/check-layers.py, run as a test) holds every source file to the same table.
function(kelvara_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 _layer "" "" "SOURCES;USES")
  add_library(${name} STATIC ${_layer_SOURCES})
  kelvara_warnings(${name})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(_layer_USES)
    target_link_libraries(${name} PUBLIC ${_layer_USES})
  endif()
endfunction()
