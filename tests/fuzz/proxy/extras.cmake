# The proxy comes from the engine's entry point, linked in directly; the logger writes to the test log
# module.
target_sources(${ORV_FUZZ_TARGET} PRIVATE
  "${PROJECT_SOURCE_DIR}/exports/engine_export.cpp"
  "${PROJECT_SOURCE_DIR}/exports/module_startup.cpp")
add_dependencies(${ORV_FUZZ_TARGET} englog_test)
