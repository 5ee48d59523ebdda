# The sandbox's own parts (options, figures, the IPC router), without the program around them.
target_link_libraries(${ORV_TEST_TARGET} PRIVATE orv_sandbox_core)
