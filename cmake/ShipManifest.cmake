# Writes the POSIX package's manifest (cmake/Shipping.cmake, orv_ship_manifest):
#   cmake -DORV_OUTPUT=<file> -DORV_FILES=<stripped files, comma-separated> -DORV_OBJDUMP=<objdump>
#         [-DORV_DPKG_SHLIBDEPS=<dpkg-shlibdeps>] -DORV_REVISION_HEADER=<orv_revision.h>
#         -DORV_TITLE=<product version platform> -P ShipManifest.cmake
# "Files:" names the files described; "Needs:" lists the shared objects the files name (their DT_NEEDED entries) other than each other;
# "Depends:" the Debian packages with the lowest versions that provide them, as dpkg-shlibdeps reads
# them off the machine's package database: the line a DEB's control file would carry. Without
# dpkg-shlibdeps (not a Debian machine) it says so instead of guessing.
cmake_minimum_required(VERSION 3.20)
string(REPLACE "," ";" _files "${ORV_FILES}")

file(STRINGS "${ORV_REVISION_HEADER}" _revision REGEX "^#define ORV_SOURCE_REVISION ")
string(REGEX REPLACE "^#define ORV_SOURCE_REVISION \"(.*)\"$" "\\1" _revision "${_revision}")

set(_own "")
foreach(_file IN LISTS _files)
  get_filename_component(_name "${_file}" NAME)
  list(APPEND _own "${_name}")
endforeach()
set(_needed "")
foreach(_file IN LISTS _files)
  execute_process(COMMAND "${ORV_OBJDUMP}" -p "${_file}" RESULT_VARIABLE _rc OUTPUT_VARIABLE _dump)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "${ORV_OBJDUMP} -p ${_file} failed")
  endif()
  string(REGEX MATCHALL "NEEDED +[^ \n]+" _entries "${_dump}")
  foreach(_entry IN LISTS _entries)
    string(REGEX REPLACE "^NEEDED +" "" _entry "${_entry}")
    if(NOT _entry IN_LIST _own)
      list(APPEND _needed "${_entry}")
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES _needed)
list(SORT _needed)
list(JOIN _needed ", " _needed)

set(_depends "(dpkg-shlibdeps not found: see Needs)")
if(ORV_DPKG_SHLIBDEPS)
  # dpkg-shlibdeps wants to run in a source package; an empty control file is enough.
  get_filename_component(_work "${ORV_OUTPUT}.work" ABSOLUTE)
  file(REMOVE_RECURSE "${_work}")
  file(WRITE "${_work}/debian/control" "")
  execute_process(COMMAND "${ORV_DPKG_SHLIBDEPS}" -O ${_files} WORKING_DIRECTORY "${_work}"
                  RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  file(REMOVE_RECURSE "${_work}")
  if(NOT _rc EQUAL 0 OR NOT _out MATCHES "shlibs:Depends=([^\n]*)")
    message(FATAL_ERROR "dpkg-shlibdeps failed (${_rc}):\n${_out}${_err}")
  endif()
  set(_depends "${CMAKE_MATCH_1}")
endif()

list(JOIN _own ", " _own)
file(WRITE "${ORV_OUTPUT}" "${ORV_TITLE}, source revision ${_revision}\n"
                           "Files: ${_own}\n"
                           "Needs: ${_needed}\n"
                           "Depends: ${_depends}\n")
