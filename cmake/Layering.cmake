# The back end's layers: one static library per folder under src/, each declaring the layers it
# uses. A cycle among the declared dependencies stops configuration (static libraries would
# otherwise link around it), and the build checks that every #include in a layer's sources names
# a folder the layer may use (itself or what it depends on, directly or not).

set(TOLVANE_LAYERING_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/check_layering.cmake)

# Declares layer `name` (the folder src/<name>) and the layers it uses.
function(tolvane_declare_layer name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY TOLVANE_LAYERS ${name})
  set_property(GLOBAL PROPERTY TOLVANE_LAYER_DEPENDS_${name} ${ARG_DEPENDS})
endfunction()

# A static library `tolvane_<name>` from src/<name>/*.cc (tests and the entry point excluded),
# linked to the libraries of the layers it depends on.
function(tolvane_layer name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${name}/*.cc)
  list(FILTER sources EXCLUDE REGEX "_test\\.cc$")
  add_library(tolvane_${name} STATIC ${sources})
  target_include_directories(tolvane_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(tolvane_${name} PRIVATE ${TOLVANE_WARNINGS})
  target_link_libraries(tolvane_${name} PUBLIC nlohmann_json::nlohmann_json Threads::Threads)
  foreach(dep IN LISTS ARG_DEPENDS)
    target_link_libraries(tolvane_${name} PUBLIC tolvane_${dep})
  endforeach()
  tolvane_declare_layer(${name} DEPENDS ${ARG_DEPENDS})
endfunction()

# The declared layers as one argument for the check script: "a=|b=a|c=a,b".
function(tolvane_layers_spec out_var)
  get_property(layers GLOBAL PROPERTY TOLVANE_LAYERS)
  set(entries)
  foreach(layer IN LISTS layers)
    get_property(deps GLOBAL PROPERTY TOLVANE_LAYER_DEPENDS_${layer})
    string(REPLACE ";" "," deps "${deps}")
    list(APPEND entries "${layer}=${deps}")
  endforeach()
  string(REPLACE ";" "|" spec "${entries}")
  set(${out_var} "${spec}" PARENT_SCOPE)
endfunction()

# Call once every layer is declared: stops configuration on a cycle, and adds the include check
# that every layer's library waits for.
function(tolvane_check_layering)
  tolvane_layers_spec(spec)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DLAYERS=${spec} -P ${TOLVANE_LAYERING_SCRIPT}
    RESULT_VARIABLE status ERROR_VARIABLE message)
  if(NOT status EQUAL 0)
    string(REGEX REPLACE "CMake Error at [^\n]*\n" "" message "${message}")
    string(REGEX REPLACE "Call Stack.*$" "" message "${message}")
    string(STRIP "${message}" message)
    message(FATAL_ERROR "${message}")
  endif()

  get_property(layers GLOBAL PROPERTY TOLVANE_LAYERS)
  set(files)
  foreach(layer IN LISTS layers)
    file(GLOB layer_files CONFIGURE_DEPENDS
      ${CMAKE_SOURCE_DIR}/src/${layer}/*.h ${CMAKE_SOURCE_DIR}/src/${layer}/*.cc)
    list(APPEND files ${layer_files})
  endforeach()
  set(stamp ${CMAKE_BINARY_DIR}/layering.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DLAYERS=${spec} -DSOURCE_ROOT=${CMAKE_SOURCE_DIR}/src
            -P ${TOLVANE_LAYERING_SCRIPT}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${files} ${TOLVANE_LAYERING_SCRIPT}
    COMMENT "Checking the includes of each layer"
    VERBATIM)
  add_custom_target(tolvane_layering DEPENDS ${stamp})
  foreach(layer IN LISTS layers)
    if(TARGET tolvane_${layer})
      add_dependencies(tolvane_${layer} tolvane_layering)
    endif()
  endforeach()
endfunction()
