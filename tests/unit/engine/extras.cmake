target_link_libraries(${ORV_TEST_TARGET} PRIVATE orv_engine)
