# Included from tests/CMakeLists.txt. A source check, run by the native build only (it needs no Wine).
if(NOT CMAKE_CROSSCOMPILING)
  set(_layering_dir "${CMAKE_CURRENT_LIST_DIR}")
  add_test(NAME layering
           COMMAND "${CMAKE_COMMAND}" "-DORV_SOURCE_DIR=${PROJECT_SOURCE_DIR}" -P "${_layering_dir}/check_layering.cmake")
  # The checker itself, on a small tree with known faults: it must name exactly those.
  add_test(NAME layering_detects
           COMMAND "${CMAKE_COMMAND}" "-DORV_SOURCE_DIR=${_layering_dir}/fixture" -P "${_layering_dir}/check_layering.cmake")
  set_tests_properties(layering_detects PROPERTIES
    PASS_REGULAR_EXPRESSION "layering: 4 forbidden includes"
    FAIL_REGULAR_EXPRESSION "unistd|iconv|<string>|platform/process\\.h|clean\\.cpp")
endif()
