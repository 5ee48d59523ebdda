# The tests create abilities through the entry point linked in directly, and load the built module
# once to find the entry point by its undecorated name.
target_sources(${ORV_TEST_TARGET} PRIVATE
  "${PROJECT_SOURCE_DIR}/exports/plugin_client_export.cpp"
  "${PROJECT_SOURCE_DIR}/exports/module_startup.cpp")
target_link_libraries(${ORV_TEST_TARGET} PRIVATE orv_ability orv_engine)
add_dependencies(${ORV_TEST_TARGET} manager_test manager_unsigned englog_test OrvCollectInfo)
