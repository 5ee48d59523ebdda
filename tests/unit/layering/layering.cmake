# Included from tests/CMakeLists.txt. A source check, run by the native build only (it needs no Wine):
# system headers outside platform/, and includes between folders against the layer graph.
if(NOT CMAKE_CROSSCOMPILING)
  set(_layering_dir "${CMAKE_CURRENT_LIST_DIR}")
  set(_graph "-DORV_LAYERS_FILE=${PROJECT_SOURCE_DIR}/cmake/Layers.cmake")
  add_test(NAME layering
           COMMAND "${CMAKE_COMMAND}" "-DORV_SOURCE_DIR=${PROJECT_SOURCE_DIR}" "${_graph}"
                   -P "${_layering_dir}/check_layering.cmake")
  # The checker itself, on a small tree with known faults under the project's graph: it must name exactly
  # the includes marked BAD there.
  add_test(NAME layering_detects
           COMMAND "${CMAKE_COMMAND}" "-DORV_SOURCE_DIR=${_layering_dir}/fixture" "${_graph}"
                   -P "${_layering_dir}/check_layering.cmake")
  set_tests_properties(layering_detects PROPERTIES
    PASS_REGULAR_EXPRESSION "layering: 8 forbidden includes"
    FAIL_REGULAR_EXPRESSION "unistd|iconv|<string>|platform/process\\.h|native_path|clean\\.cpp|eng_unknown\\.h|support/locks\\.h|ability/ability\\.h")
endif()
