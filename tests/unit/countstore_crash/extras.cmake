# The child program the crash test starts once per file operation of its scenarios; the test finds it
# beside the build's other outputs.
add_executable(countstore_crash_child
  "${CMAKE_CURRENT_LIST_DIR}/child/crash_child.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/crash_script.cpp")
target_link_libraries(countstore_crash_child PRIVATE orv_ability orv_support orv_platform)
target_link_libraries(${ORV_TEST_TARGET} PRIVATE orv_ability)
add_dependencies(${ORV_TEST_TARGET} countstore_crash_child)
target_compile_definitions(${ORV_TEST_TARGET} PRIVATE
  ORV_CRASH_CHILD="$<TARGET_FILE:countstore_crash_child>")
