# Signs an installed module (on Windows: any shipped PE) in place with a build tree's signing key and
# checks the signature. Included by the install step (cmake/Shipping.cmake) with these set; also runs as
#   cmake -DORV_MODULE=<file> -DORV_SIGNING_BUILD_DIR=<build dir> -P SignInstalledModule.cmake
#
#   ORV_MODULE             the installed file, DESTDIR included; the build's stripped file
#   ORV_SIGNING_BUILD_DIR  the build tree whose signing/signing.env names the key (the release key when
#                          ORV_SIGNING_KEY or ORV_SIGNING_CERT was configured, else its development key)
#
# On Windows the signature gets a time-stamp when a time-stamp server is given (the environment's
# ORV_TIMESTAMP_URL, else the configured one; scripts/sign-module.sh), and then the check demands a
# time-stamp that verifies as well.
#
# Signing runs at every install, since the file was just copied over whatever signature the last one
# made. If signing fails or the signature does not verify, the file and its signature file are removed
# and this stops with an error: an unsigned file is never left in an install tree or a package.
get_filename_component(_orv_repo "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(_orv_sign "${_orv_repo}/scripts/sign-module.sh")

function(_orv_refuse_unsigned module why)
  file(REMOVE "${module}" "${module}.sig")
  message(FATAL_ERROR "Not installing ${module} unsigned: ${why}")
endfunction()

if(NOT ORV_MODULE OR NOT ORV_SIGNING_BUILD_DIR)
  message(FATAL_ERROR "SignInstalledModule.cmake needs ORV_MODULE and ORV_SIGNING_BUILD_DIR")
endif()
if(NOT EXISTS "${ORV_MODULE}")
  message(FATAL_ERROR "SignInstalledModule.cmake: ${ORV_MODULE} does not exist")
endif()

# A signature from an earlier install no longer belongs to the copied bytes.
file(REMOVE "${ORV_MODULE}.sig")
execute_process(COMMAND sh "${_orv_sign}" -B "${ORV_SIGNING_BUILD_DIR}" "${ORV_MODULE}"
                RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0)
  _orv_refuse_unsigned("${ORV_MODULE}" "signing failed (${_rc}):\n${_out}${_err}")
endif()
set(_orv_timestamped "$ENV{ORV_TIMESTAMP_URL}")
if(_orv_timestamped STREQUAL "" AND EXISTS "${ORV_SIGNING_BUILD_DIR}/signing/signing.env")
  file(STRINGS "${ORV_SIGNING_BUILD_DIR}/signing/signing.env" _orv_timestamped
       REGEX "^ORV_CONFIGURED_TIMESTAMP_URL='.+'$")
endif()
set(_orv_verify_flags --verify)
if(NOT _orv_timestamped STREQUAL "")
  list(APPEND _orv_verify_flags --require-timestamp)
endif()
execute_process(COMMAND sh "${_orv_sign}" -B "${ORV_SIGNING_BUILD_DIR}" ${_orv_verify_flags} "${ORV_MODULE}"
                RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0)
  _orv_refuse_unsigned("${ORV_MODULE}" "the signature does not verify:\n${_out}${_err}")
endif()

if(EXISTS "${ORV_MODULE}.sig")
  # Recorded like the files the install step copied, so that uninstallers and packages see it.
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${ORV_MODULE}.sig")
  message(STATUS "Signed: ${ORV_MODULE} (signature in ${ORV_MODULE}.sig)")
else()
  message(STATUS "Signed: ${ORV_MODULE}")
endif()
