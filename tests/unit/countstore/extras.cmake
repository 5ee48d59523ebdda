# The count store alone, and a second process with a store of the same file.
target_link_libraries(${ORV_TEST_TARGET} PRIVATE orv_countstore)
add_executable(countstore_peer "${CMAKE_CURRENT_LIST_DIR}/peer/store_peer.cpp")
target_link_libraries(countstore_peer PRIVATE orv_countstore orv_platform)
target_include_directories(countstore_peer PRIVATE "${PROJECT_SOURCE_DIR}")
add_dependencies(${ORV_TEST_TARGET} countstore_peer)
target_compile_definitions(${ORV_TEST_TARGET} PRIVATE ORV_STORE_PEER="$<TARGET_FILE:countstore_peer>")
