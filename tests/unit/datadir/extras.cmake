# The report library directly, and the real program as a child process.
target_link_libraries(${ORV_TEST_TARGET} PRIVATE orv_datadir orv_ability)
add_dependencies(${ORV_TEST_TARGET} orv-datadir)
target_compile_definitions(${ORV_TEST_TARGET} PRIVATE ORV_DATADIR_EXE="$<TARGET_FILE:orv-datadir>")
# The version the program reports (orv_revision.h is rewritten at every build).
target_include_directories(${ORV_TEST_TARGET} PRIVATE "${ORV_GENERATED_DIR}")
add_dependencies(${ORV_TEST_TARGET} orv_revision)
