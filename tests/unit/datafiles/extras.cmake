# The ability's data-file work, tested through the entry point linked in directly on top of the ability
# tests' fixture (the same test manager, log capture and host fakes).
target_sources(${ORV_TEST_TARGET} PRIVATE "${PROJECT_SOURCE_DIR}/tests/unit/ability/ability_fixture.cpp")
target_link_libraries(${ORV_TEST_TARGET} PRIVATE orv_exports)
add_dependencies(${ORV_TEST_TARGET} manager_test englog_test)
