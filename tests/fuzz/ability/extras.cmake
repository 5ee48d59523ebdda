# The ability comes from the plug-in client host's entry point, linked in directly; it loads the signed
# test manager from the sandbox's install tree, and the logger writes to the test log module.
target_sources(${ORV_FUZZ_TARGET} PRIVATE
  "${PROJECT_SOURCE_DIR}/exports/plugin_client_export.cpp"
  "${PROJECT_SOURCE_DIR}/exports/module_startup.cpp")
add_dependencies(${ORV_FUZZ_TARGET} manager_test englog_test)
