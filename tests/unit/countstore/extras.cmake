# The count store alone.
target_link_libraries(${ORV_TEST_TARGET} PRIVATE orv_countstore)
