# The source revision cmake/SourceRevision.cmake writes, in checkouts made here:
#   cmake -DORV_SOURCE_DIR=<this checkout> -DORV_GIT=<git> -DORV_WORK_DIR=<dir> -P check_revision.cmake
# Each row: a source tree, an ORV_SOURCE_REVISION setting, and the revision expected (or a failure).
cmake_minimum_required(VERSION 3.20)
set(_failures "")
set(_script "${ORV_SOURCE_DIR}/cmake/SourceRevision.cmake")
file(REMOVE_RECURSE "${ORV_WORK_DIR}")
file(MAKE_DIRECTORY "${ORV_WORK_DIR}")

function(_git dir)
  execute_process(COMMAND "${ORV_GIT}" -C "${dir}" -c user.name=test -c user.email=test@localhost
                          -c commit.gpgsign=false ${ARGN}
                  RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "git ${ARGN} in ${dir} failed: ${_err}")
  endif()
  set(GIT_OUT "${_out}" PARENT_SCOPE)
endfunction()

# A checkout of its own with one commit, then one with a changed tracked file.
set(_repo "${ORV_WORK_DIR}/repo")
file(MAKE_DIRECTORY "${_repo}")
_git("${_repo}" init -q)
file(WRITE "${_repo}/a.txt" "one\n")
_git("${_repo}" add a.txt)
_git("${_repo}" commit -q -m one)
_git("${_repo}" rev-parse HEAD)
set(_commit "${GIT_OUT}")
set(_changed "${ORV_WORK_DIR}/changed")
file(MAKE_DIRECTORY "${_changed}")
_git("${_changed}" init -q)
file(WRITE "${_changed}/a.txt" "one\n")
_git("${_changed}" add a.txt)
_git("${_changed}" commit -q -m one)
_git("${_changed}" rev-parse HEAD)
set(_changed_commit "${GIT_OUT}")
file(WRITE "${_changed}/a.txt" "two\n")
file(WRITE "${_changed}/untracked.txt" "not a change of the commit's files\n")
# A folder below a checkout, not a checkout itself: an unpacked source archive inside someone's tree.
set(_inside "${_repo}/unpacked")
file(MAKE_DIRECTORY "${_inside}")
set(_plain "${ORV_WORK_DIR}/plain")
file(MAKE_DIRECTORY "${_plain}")

set(_cases
  "committed|${_repo}||${_commit}"
  "tracked file changed|${_changed}||${_changed_commit}-modified"
  "not a checkout|${_plain}||unknown"
  "inside another checkout|${_inside}||unknown"
  "named by the setting|${_repo}|v1.0.0-from-archive|v1.0.0-from-archive"
  "setting outside git|${_plain}|abc123|abc123"
  "setting with a blank|${_plain}|abc 123|FAILS"
  "setting with a quote|${_plain}|abc\"123|FAILS")
if(NOT ORV_GIT)
  list(FILTER _cases EXCLUDE REGEX "^(committed|tracked)")
endif()
foreach(_case IN LISTS _cases)
  string(REPLACE "|" ";" _row "${_case}")
  list(GET _row 0 _name)
  list(GET _row 1 _dir)
  list(GET _row 2 _setting)
  list(GET _row 3 _expected)
  set(_out "${ORV_WORK_DIR}/${_name}.h")
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DORV_SOURCE_DIR=${_dir}" "-DORV_OUTPUT=${_out}"
                          "-DORV_SOURCE_REVISION=${_setting}" -P "${_script}"
                  RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_VARIABLE _err)
  if(_expected STREQUAL "FAILS")
    if(_rc EQUAL 0)
      string(APPEND _failures "  ${_name}: accepted\n")
    endif()
    continue()
  endif()
  if(NOT _rc EQUAL 0)
    string(APPEND _failures "  ${_name}: failed: ${_err}\n")
    continue()
  endif()
  file(STRINGS "${_out}" _define REGEX "^#define ORV_SOURCE_REVISION ")
  if(NOT _define STREQUAL "#define ORV_SOURCE_REVISION \"${_expected}\"")
    string(APPEND _failures "  ${_name}: '${_define}' instead of '${_expected}'\n")
  endif()
endforeach()

if(NOT _failures STREQUAL "")
  message(FATAL_ERROR "source revision:\n${_failures}")
endif()
message(STATUS "source revision: as expected")
