# The POSIX tests run the pending-deletion tool.
if(NOT WIN32)
  add_dependencies(${ORV_TEST_TARGET} orv-pending-delete)
  target_compile_definitions(${ORV_TEST_TARGET} PRIVATE
    ORV_PENDING_DELETE_TOOL="$<TARGET_FILE:orv-pending-delete>")
  # The version the tool reports (orv_revision.h is rewritten at every build).
  target_include_directories(${ORV_TEST_TARGET} PRIVATE "${ORV_GENERATED_DIR}")
  add_dependencies(${ORV_TEST_TARGET} orv_revision)
endif()
