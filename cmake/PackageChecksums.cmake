# CPack's post-build script (CPACK_POST_BUILD_SCRIPTS, cmake/Shipping.cmake): writes SHA256SUMS into the
# package directory (CPACK_PACKAGE_DIRECTORY, which `cpack -B` sets), one "<sha256>  <file name>" line per
# package just made, sorted by name: the form `sha256sum -c SHA256SUMS` checks there. CPack runs it
# before it copies the packages out of its staging directory, so the hashes are of the staged copies,
# which are the same bytes.
if(NOT CPACK_PACKAGE_FILES)
  message(FATAL_ERROR "PackageChecksums.cmake: CPack made no packages")
endif()
set(_files ${CPACK_PACKAGE_FILES})
list(SORT _files)
set(_lines "")
foreach(_package IN LISTS _files)
  get_filename_component(_name "${_package}" NAME)
  file(SHA256 "${_package}" _hash)
  string(APPEND _lines "${_hash}  ${_name}\n")
endforeach()
file(WRITE "${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS" "${_lines}")
message(STATUS "Checksums: ${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS")
