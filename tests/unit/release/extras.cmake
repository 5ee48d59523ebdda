# What the build ships. Two script checks with the build's binutils and CPack (check_shipping.cmake):
# release_install lays out the install tree in <build>/tests/release/install-check/install and reads it
# back, release_package makes the packages. Then the test executable loads the installed module.
set(_work "${CMAKE_BINARY_DIR}/tests/release")
get_property(_tool_files GLOBAL PROPERTY ORV_SHIPPED_TOOLS)
list(JOIN _tool_files "," _tool_files)
# Windows: both install the tree, so both sign, under a time-stamp authority of their own on 127.0.0.1.
set(_tsa "")
set(_pe OFF)
set(_pe_tools "")
if(WIN32)
  set(_pe ON)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  find_program(ORV_PDBUTIL NAMES llvm-pdbutil llvm-pdbutil-14 REQUIRED)
  set(_tsa "${Python3_EXECUTABLE}" "${CMAKE_CURRENT_LIST_DIR}/local_tsa.py" --openssl "${ORV_OPENSSL}" --dir)
  set(_pe_tools "-DORV_PDBUTIL=${ORV_PDBUTIL}" "-DORV_OSSLSIGNCODE=${ORV_OSSLSIGNCODE}")
endif()
# _FORTIFY_SOURCE as cmake/Hardening.cmake gives it to this build (single-configuration generators).
set(_fortify OFF)
if(NOT ORV_SANITIZE AND NOT ORV_FUZZ AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  set(_fortify ON)
endif()
find_program(ORV_READELF NAMES readelf)
set(_check_args
  "-DORV_BUILD_DIR=${CMAKE_BINARY_DIR}" "-DORV_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
  "-DORV_MODULE=$<TARGET_FILE_NAME:OrvCollectInfo>" "-DORV_BUILT_MODULE=$<TARGET_FILE:OrvCollectInfo>"
  "-DORV_TOOLS=${_tool_files}" "-DORV_PE=${_pe}" "-DORV_FORTIFY=${_fortify}" "-DORV_SANITIZED=${ORV_SANITIZE}" ${_pe_tools}
  "-DORV_OBJDUMP=${CMAKE_OBJDUMP}" "-DORV_NM=${CMAKE_NM}" "-DORV_ADDR2LINE=${CMAKE_ADDR2LINE}"
  "-DORV_READELF=${ORV_READELF}" "-DORV_CPACK=${CMAKE_CPACK_COMMAND}" "-DORV_PROJECT_NAME=${PROJECT_NAME}"
  "-DORV_VERSION=${PROJECT_VERSION}" "-DORV_PACKAGE_PLATFORM=${ORV_PACKAGE_PLATFORM}"
  "-DORV_PACKAGE_EXT=${ORV_PACKAGE_EXT}")
if(WIN32)
  set(_install_tsa ${_tsa} "${_work}/install-tsa" --)
  set(_package_tsa ${_tsa} "${_work}/package-tsa" --)
endif()
add_test(NAME release_install
         COMMAND ${_install_tsa} "${CMAKE_COMMAND}" ${_check_args} -DORV_MODE=install
                 "-DORV_WORK_DIR=${_work}/install-check" -P "${CMAKE_CURRENT_LIST_DIR}/check_shipping.cmake")
add_test(NAME release_package
         COMMAND ${_package_tsa} "${CMAKE_COMMAND}" ${_check_args} -DORV_MODE=package
                 "-DORV_WORK_DIR=${_work}/package-check" -P "${CMAKE_CURRENT_LIST_DIR}/check_shipping.cmake")
# The source revision as cmake/SourceRevision.cmake finds it, in checkouts the test makes.
find_program(ORV_GIT git)
add_test(NAME release_revision
         COMMAND "${CMAKE_COMMAND}" "-DORV_SOURCE_DIR=${PROJECT_SOURCE_DIR}" "-DORV_GIT=${ORV_GIT}"
                 "-DORV_WORK_DIR=${_work}/revision-check" -P "${CMAKE_CURRENT_LIST_DIR}/check_revision.cmake")
set_tests_properties(release_install PROPERTIES FIXTURES_SETUP release_tree)
# The test of this folder's executable is added after this file; it reads the installed tree.
cmake_language(DEFER CALL set_tests_properties release PROPERTIES FIXTURES_REQUIRED release_tree)
# The package check runs after the tests that run under Wine: in a new Wine prefix (every CI run), the
# first program that starts the RPC service after a pause of a second or more without any Wine program
# waits about 10 seconds for it, and CPack takes that long.
set_tests_properties(release_package PROPERTIES DEPENDS "release;sandbox_run")
# CPack builds the whole tree before it installs (its preinstall step): alone, so that no test runs an
# executable that is being linked again (the source revision changes with every commit).
set_tests_properties(release_package PROPERTIES RUN_SERIAL TRUE)

# The first shipped tool: its version resource is read as the module's is.
get_property(_first_tool GLOBAL PROPERTY ORV_SHIPPED_TOOLS)
list(GET _first_tool 0 _first_tool)
target_compile_definitions(${ORV_TEST_TARGET} PRIVATE
  "ORV_INSTALLED_MODULE=\"${_work}/install-check/install/RVEng/CollectInfo/$<TARGET_FILE_NAME:OrvCollectInfo>\""
  "ORV_INSTALLED_TOOL=\"${_work}/install-check/install/RVEng/CollectInfo/tools/${_first_tool}\""
  "ORV_INSTALLED_TOOL_NAME=\"${_first_tool}\""
  "ORV_PROJECT_VERSION=\"${PROJECT_VERSION}\""
  "ORV_PROJECT_FILE_VERSION=\"${PROJECT_VERSION}.${ORV_VERSION_TWEAK}\""
  "ORV_EXPECTED_COMPANY=\"${ORV_COMPANY_NAME}\"" "ORV_EXPECTED_COPYRIGHT=\"${ORV_LEGAL_COPYRIGHT}\"")
# orv_revision.h: the revision the build wrote into what it shipped.
target_include_directories(${ORV_TEST_TARGET} PRIVATE "${ORV_GENERATED_DIR}")
get_property(_stripped GLOBAL PROPERTY ORV_STRIPPED_TARGETS)
add_dependencies(${ORV_TEST_TARGET} OrvCollectInfo orv_revision ${_stripped})
if(WIN32)
  target_link_libraries(${ORV_TEST_TARGET} PRIVATE version)
endif()
