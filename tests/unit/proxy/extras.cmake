# The tests create proxies (and, for the round trips, abilities) through the entry points linked in
# directly, reuse the ability tests' access to the test manager, and load the built module once to find
# CreateObject by its plain name.
target_sources(${ORV_TEST_TARGET} PRIVATE "${PROJECT_SOURCE_DIR}/tests/unit/ability/ability_fixture.cpp")
target_link_libraries(${ORV_TEST_TARGET} PRIVATE orv_exports)
add_dependencies(${ORV_TEST_TARGET} manager_test englog_test OrvCollectInfo)
