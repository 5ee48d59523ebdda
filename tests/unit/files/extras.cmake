# The POSIX tests run the pending-deletion tool.
if(NOT WIN32)
  add_dependencies(${ORV_TEST_TARGET} orv-pending-delete)
  target_compile_definitions(${ORV_TEST_TARGET} PRIVATE
    ORV_PENDING_DELETE_TOOL="$<TARGET_FILE:orv-pending-delete>")
endif()
