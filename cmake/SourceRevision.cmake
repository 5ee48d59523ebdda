# The source revision a build is made from, for the version resources, OrvCollectInfoVersion() and the
# tools' --version. Runs as a script at every build (a commit needs no new configure):
#   cmake -DORV_SOURCE_DIR=<checkout> -DORV_OUTPUT=<header> [-DORV_SOURCE_REVISION=<text>] -P SourceRevision.cmake
#
# The revision is, in this order: ORV_SOURCE_REVISION when it is not empty (a build from a source
# archive names the commit it was cut from); the full commit id of the checkout's HEAD, followed by
# "-modified" when a tracked file differs from it; "unknown" when the sources are not a git checkout or
# git is missing. <header> defines ORV_SOURCE_REVISION as that text. It is rewritten only when the text
# changes, so that an unchanged revision recompiles nothing.
cmake_minimum_required(VERSION 3.20)

if(NOT ORV_SOURCE_DIR OR NOT ORV_OUTPUT)
  message(FATAL_ERROR "SourceRevision.cmake needs ORV_SOURCE_DIR and ORV_OUTPUT")
endif()

set(_revision "${ORV_SOURCE_REVISION}")
if(_revision STREQUAL "")
  set(_revision "unknown")
  find_program(_git git)
  if(_git)
    # --show-toplevel keeps a source tree unpacked inside some other checkout from taking its commit.
    execute_process(COMMAND "${_git}" -C "${ORV_SOURCE_DIR}" rev-parse --show-toplevel
                    RESULT_VARIABLE _rc OUTPUT_VARIABLE _top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(_rc EQUAL 0)
      file(REAL_PATH "${_top}" _top)
      file(REAL_PATH "${ORV_SOURCE_DIR}" _src)
    endif()
    if(_rc EQUAL 0 AND _top STREQUAL _src)
      execute_process(COMMAND "${_git}" -C "${ORV_SOURCE_DIR}" rev-parse --verify HEAD
                      RESULT_VARIABLE _rc OUTPUT_VARIABLE _head OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(_rc EQUAL 0 AND _head MATCHES "^[0-9a-f]+$")
        set(_revision "${_head}")
        execute_process(COMMAND "${_git}" -C "${ORV_SOURCE_DIR}" status --porcelain --untracked-files=no
                        RESULT_VARIABLE _rc OUTPUT_VARIABLE _changes ERROR_QUIET)
        if(NOT _rc EQUAL 0 OR NOT _changes STREQUAL "")
          string(APPEND _revision "-modified")
        endif()
      endif()
    endif()
  endif()
endif()
if(NOT _revision MATCHES "^[0-9A-Za-z._-]+$")
  message(FATAL_ERROR "ORV_SOURCE_REVISION may hold letters, digits, '.', '_' and '-' only: '${_revision}'")
endif()

set(_text "/* Made by cmake/SourceRevision.cmake at build time. */\n#define ORV_SOURCE_REVISION \"${_revision}\"\n")
set(_old "")
if(EXISTS "${ORV_OUTPUT}")
  file(READ "${ORV_OUTPUT}" _old)
endif()
if(NOT _old STREQUAL _text)
  file(WRITE "${ORV_OUTPUT}" "${_text}")
endif()
