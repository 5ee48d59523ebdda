add_dependencies(${ORV_TEST_TARGET} englog_test englog_file)
