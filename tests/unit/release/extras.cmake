# What the build ships. Two script checks with the build's binutils and CPack (check_shipping.cmake):
# release_install lays out the install tree in <build>/tests/release/install-check/install and reads it
# back, release_package makes the packages. Then the test executable loads the installed module.
set(_work "${CMAKE_BINARY_DIR}/tests/release")
get_property(_tool_files GLOBAL PROPERTY ORV_SHIPPED_TOOLS)
list(JOIN _tool_files "," _tool_files)
if(WIN32)
  set(_pe ON)
else()
  set(_pe OFF)
endif()
set(_check_args
  "-DORV_BUILD_DIR=${CMAKE_BINARY_DIR}" "-DORV_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
  "-DORV_MODULE=$<TARGET_FILE_NAME:OrvCollectInfo>" "-DORV_BUILT_MODULE=$<TARGET_FILE:OrvCollectInfo>"
  "-DORV_TOOLS=${_tool_files}" "-DORV_PE=${_pe}"
  "-DORV_OBJDUMP=${CMAKE_OBJDUMP}" "-DORV_NM=${CMAKE_NM}" "-DORV_ADDR2LINE=${CMAKE_ADDR2LINE}"
  "-DORV_CPACK=${CMAKE_CPACK_COMMAND}" "-DORV_PACKAGE_NAME=${ORV_PACKAGE_NAME}" "-DORV_PACKAGE_EXT=${ORV_PACKAGE_EXT}")
add_test(NAME release_install
         COMMAND "${CMAKE_COMMAND}" ${_check_args} -DORV_MODE=install "-DORV_WORK_DIR=${_work}/install-check"
                 -P "${CMAKE_CURRENT_LIST_DIR}/check_shipping.cmake")
add_test(NAME release_package
         COMMAND "${CMAKE_COMMAND}" ${_check_args} -DORV_MODE=package "-DORV_WORK_DIR=${_work}/package-check"
                 -P "${CMAKE_CURRENT_LIST_DIR}/check_shipping.cmake")
set_tests_properties(release_install PROPERTIES FIXTURES_SETUP release_tree)
# The test of this folder's executable is added after this file; it reads the installed tree.
cmake_language(DEFER CALL set_tests_properties release PROPERTIES FIXTURES_REQUIRED release_tree)
# The package check runs after the tests that run under Wine: in a new Wine prefix (every CI run), the
# first program that starts the RPC service after a pause of a second or more without any Wine program
# waits about 10 seconds for it, and CPack takes that long.
set_tests_properties(release_package PROPERTIES DEPENDS "release;sandbox_run")

target_compile_definitions(${ORV_TEST_TARGET} PRIVATE
  "ORV_INSTALLED_MODULE=\"${_work}/install-check/install/RVEng/CollectInfo/$<TARGET_FILE_NAME:OrvCollectInfo>\""
  "ORV_PROJECT_VERSION=\"${PROJECT_VERSION}\""
  "ORV_PROJECT_FILE_VERSION=\"${PROJECT_VERSION}.${ORV_VERSION_TWEAK}\"")
get_property(_stripped GLOBAL PROPERTY ORV_STRIPPED_TARGETS)
add_dependencies(${ORV_TEST_TARGET} OrvCollectInfo ${_stripped})
if(WIN32)
  target_link_libraries(${ORV_TEST_TARGET} PRIVATE version)
endif()
