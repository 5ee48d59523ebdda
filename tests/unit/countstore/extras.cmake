# The count store is the ability's; its tests link the ability's library.
target_link_libraries(${ORV_TEST_TARGET} PRIVATE orv_ability)
