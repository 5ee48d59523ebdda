# orv_test_module(<target> DIR <dir> NAME <file name> SOURCES <src>... [DEF <file.def>]
#                 [DEFINITIONS <def>...] [SIGN MAKER|FOREIGN|TAMPERED|NONE])
# A loadable test module built as <build>/tests/modules/<dir>/<file name> (ORV_TEST_MODULE_DIR/<dir>):
# a plain shared object on POSIX, a DLL whose exports are named by the .def file on Windows. SIGN
# chooses how the build signs it (default NONE: no signature, and no stale "<file>.sig" either).
include_guard(GLOBAL)

function(orv_test_module target)
  cmake_parse_arguments(ARG "" "DIR;NAME;DEF;SIGN" "SOURCES;DEFINITIONS" ${ARGN})
  add_library(${target} MODULE ${ARG_SOURCES})
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}")
  if(ARG_DEFINITIONS)
    target_compile_definitions(${target} PRIVATE ${ARG_DEFINITIONS})
  endif()
  if(WIN32 AND ARG_DEF)
    target_sources(${target} PRIVATE "${ARG_DEF}")
  endif()
  get_filename_component(_stem "${ARG_NAME}" NAME_WE)
  get_filename_component(_ext "${ARG_NAME}" EXT)
  set(_out "${CMAKE_BINARY_DIR}/tests/modules/${ARG_DIR}")
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME "${_stem}" SUFFIX "${_ext}"
    LIBRARY_OUTPUT_DIRECTORY "${_out}" RUNTIME_OUTPUT_DIRECTORY "${_out}")
  if(NOT ARG_SIGN)
    set(ARG_SIGN NONE)
  endif()
  if(ARG_SIGN STREQUAL "MAKER")
    orv_sign_module(${target})
  elseif(ARG_SIGN STREQUAL "FOREIGN")
    orv_sign_module(${target} FOREIGN)
  elseif(ARG_SIGN STREQUAL "TAMPERED")
    orv_sign_module(${target} TAMPER)
  elseif(ARG_SIGN STREQUAL "NONE")
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND "${CMAKE_COMMAND}" -E rm -f "$<TARGET_FILE:${target}>.sig" VERBATIM)
  else()
    message(FATAL_ERROR "orv_test_module: SIGN must be MAKER, FOREIGN, TAMPERED or NONE")
  endif()
  set_property(GLOBAL APPEND PROPERTY ORV_TRUST_TEST_MODULES ${target})
endfunction()
