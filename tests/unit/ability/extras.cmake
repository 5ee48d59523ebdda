# The tests create abilities through the entry point linked in directly, and load the built module
# once to find the entry point by its undecorated name.
target_link_libraries(${ORV_TEST_TARGET} PRIVATE orv_exports)
add_dependencies(${ORV_TEST_TARGET} manager_test manager_unsigned englog_test OrvCollectInfo)
