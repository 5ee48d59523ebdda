# The sandbox's own parts (options, figures, the IPC router), without the program around them.
target_link_libraries(${ORV_TEST_TARGET} PRIVATE orv_sandbox_core)

# How scripts/wine-requests.sh splits a Wine server trace between the module and the stand-ins, over
# hand-made traces: sh and awk only, so both builds run it.
add_test(NAME sandbox_wine_requests
         COMMAND /bin/sh "${CMAKE_CURRENT_LIST_DIR}/wine_requests_test.sh" "${PROJECT_SOURCE_DIR}/scripts/wine-requests.sh")
