# Dependencies of the Windows build, compiled here with the cross compiler (included by Deps.cmake):
#   orv::jsoncpp  - jsoncpp from Debian's source package, fetched once into <build>/_deps
#   GTest::gtest, GTest::gtest_main, GTest::gmock - Debian's GoogleTest sources (/usr/src/googletest)
#   benchmark::benchmark - Google Benchmark from Debian's source package, fetched once into <build>/_deps
# No libsodium: on Windows module signatures are checked with WinVerifyTrust.

set(ORV_DEPS_DIR "${CMAKE_BINARY_DIR}/_deps")
set(ORV_JSONCPP_SOURCE_DIR "" CACHE PATH
  "jsoncpp sources for the cross build; empty: Debian's source package, fetched into the build tree")
set(ORV_GTEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest sources (Debian package googletest)")
set(ORV_BENCHMARK_SOURCE_DIR "" CACHE PATH
  "Google Benchmark sources for the cross build; empty: Debian's source package, fetched into the build tree")

# Unpacks Debian's source package of <package> into <dest>. <dest> appears only once complete, so an
# interrupted fetch is redone and a finished one never is.
function(orv_fetch_debian_source package dest)
  find_program(ORV_APT_GET apt-get)
  find_program(ORV_DPKG_SOURCE dpkg-source)
  if(NOT ORV_APT_GET OR NOT ORV_DPKG_SOURCE)
    message(FATAL_ERROR "apt-get and dpkg-source (dpkg-dev) are needed to fetch ${package}'s sources; "
                        "run scripts/setup-debian.sh")
  endif()
  set(_work "${dest}.download")
  file(REMOVE_RECURSE "${_work}")
  file(MAKE_DIRECTORY "${_work}")

  set(_apt_opts "")
  execute_process(COMMAND id -u OUTPUT_VARIABLE _uid OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(_uid STREQUAL "0")
    # As root apt hands the download to its sandbox user "_apt", which may not write here; it then
    # downloads as root anyway and warns. Say so up front instead.
    list(APPEND _apt_opts -o APT::Sandbox::User=root)
  endif()

  message(STATUS "Fetching Debian's source package of ${package}")
  execute_process(COMMAND "${ORV_APT_GET}" ${_apt_opts} source --download-only "${package}"
                  WORKING_DIRECTORY "${_work}"
                  RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  file(GLOB _dsc "${_work}/*.dsc")
  list(LENGTH _dsc _n)
  if(NOT _rc EQUAL 0 OR NOT _n EQUAL 1)
    message(FATAL_ERROR "apt-get source ${package} failed (needs a deb-src entry and the network; "
                        "scripts/setup-debian.sh adds the entry):\n${_out}${_err}")
  endif()
  execute_process(COMMAND "${ORV_DPKG_SOURCE}" -x "${_dsc}" "${_work}/tree"
                  WORKING_DIRECTORY "${_work}"
                  RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "dpkg-source -x ${_dsc} failed:\n${_out}${_err}")
  endif()
  get_filename_component(_dsc_name "${_dsc}" NAME)
  file(WRITE "${_work}/tree/.orv-debian-source" "${_dsc_name}\n")
  file(RENAME "${_work}/tree" "${dest}")
  file(REMOVE_RECURSE "${_work}")
endfunction()

# --- jsoncpp ---------------------------------------------------------------------------------------
if(ORV_JSONCPP_SOURCE_DIR)
  set(_jsoncpp_src "${ORV_JSONCPP_SOURCE_DIR}")
else()
  set(_jsoncpp_src "${ORV_DEPS_DIR}/jsoncpp-src")
  if(NOT EXISTS "${_jsoncpp_src}/.orv-debian-source")
    file(REMOVE_RECURSE "${_jsoncpp_src}")
    orv_fetch_debian_source(libjsoncpp-dev "${_jsoncpp_src}")
  endif()
  file(STRINGS "${_jsoncpp_src}/.orv-debian-source" _jsoncpp_dsc LIMIT_COUNT 1)
  message(STATUS "jsoncpp for the cross build: ${_jsoncpp_dsc} in ${_jsoncpp_src}")
endif()
if(NOT EXISTS "${_jsoncpp_src}/include/json/json.h" OR NOT EXISTS "${_jsoncpp_src}/src/lib_json/json_value.cpp")
  message(FATAL_ERROR "${_jsoncpp_src} does not hold jsoncpp's sources")
endif()

# Built directly from its three sources: jsoncpp's own CMakeLists would write output directories into
# the cache and so move this project's binaries.
set(_lib_json "${_jsoncpp_src}/src/lib_json")
add_library(orv_jsoncpp_static STATIC
  "${_lib_json}/json_reader.cpp" "${_lib_json}/json_value.cpp" "${_lib_json}/json_writer.cpp")
# Third-party code is not held to the project's warning flags.
set_property(TARGET orv_jsoncpp_static PROPERTY COMPILE_OPTIONS "")
target_compile_options(orv_jsoncpp_static PRIVATE -w ${ORV_REPRODUCIBLE_OPTIONS})
target_include_directories(orv_jsoncpp_static SYSTEM PUBLIC "${_jsoncpp_src}/include")
target_include_directories(orv_jsoncpp_static PRIVATE "${_lib_json}")
set_target_properties(orv_jsoncpp_static PROPERTIES
  OUTPUT_NAME jsoncpp
  ARCHIVE_OUTPUT_DIRECTORY "${ORV_DEPS_DIR}/lib")
target_link_libraries(orv_jsoncpp INTERFACE orv_jsoncpp_static)

# --- GoogleTest and GoogleMock -----------------------------------------------------------------------
if(ORV_BUILD_TESTS)
  if(NOT EXISTS "${ORV_GTEST_SOURCE_DIR}/CMakeLists.txt")
    message(FATAL_ERROR "No GoogleTest sources in ${ORV_GTEST_SOURCE_DIR}; run scripts/setup-debian.sh")
  endif()
  set(BUILD_GMOCK ON)
  set(INSTALL_GTEST OFF)
  set(BUILD_SHARED_LIBS OFF)
  # The subdirectory inherits this directory's compile options; GoogleTest brings its own.
  get_property(_orv_dir_options DIRECTORY PROPERTY COMPILE_OPTIONS)
  set_property(DIRECTORY PROPERTY COMPILE_OPTIONS "")
  # SYSTEM (CMake 3.25, Debian 12's) keeps warnings from GoogleTest's headers out of the tests, as the
  # native build's imported targets do.
  set(_orv_system "")
  if(NOT CMAKE_VERSION VERSION_LESS 3.25)
    set(_orv_system SYSTEM)
  endif()
  add_subdirectory("${ORV_GTEST_SOURCE_DIR}" "${ORV_DEPS_DIR}/googletest" EXCLUDE_FROM_ALL ${_orv_system})
  set_property(DIRECTORY PROPERTY COMPILE_OPTIONS "${_orv_dir_options}")
  unset(BUILD_SHARED_LIBS)
  set_target_properties(gtest gtest_main gmock gmock_main PROPERTIES ARCHIVE_OUTPUT_DIRECTORY "${ORV_DEPS_DIR}/lib")
  # The names the native build gets from find_package(GTest).
  foreach(_t gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${_t})
      add_library(GTest::${_t} ALIAS ${_t})
    endif()
  endforeach()
endif()

# --- Google Benchmark ----------------------------------------------------------------------------------
if(ORV_BUILD_TESTS AND ORV_BUILD_BENCHMARKS)
  if(ORV_BENCHMARK_SOURCE_DIR)
    set(_benchmark_src "${ORV_BENCHMARK_SOURCE_DIR}")
  else()
    set(_benchmark_src "${ORV_DEPS_DIR}/benchmark-src")
    if(NOT EXISTS "${_benchmark_src}/.orv-debian-source")
      file(REMOVE_RECURSE "${_benchmark_src}")
      orv_fetch_debian_source(libbenchmark-dev "${_benchmark_src}")
    endif()
    file(STRINGS "${_benchmark_src}/.orv-debian-source" _benchmark_dsc LIMIT_COUNT 1)
    message(STATUS "Google Benchmark for the cross build: ${_benchmark_dsc} in ${_benchmark_src}")
  endif()
  if(NOT EXISTS "${_benchmark_src}/include/benchmark/benchmark.h" OR NOT EXISTS "${_benchmark_src}/src/benchmark.cc")
    message(FATAL_ERROR "${_benchmark_src} does not hold Google Benchmark's sources")
  endif()
  # From its sources directly, as jsoncpp: its own CMakeLists probes the compiler by running programs,
  # which a cross build cannot. What those probes find for mingw-w64 is set here.
  file(GLOB _benchmark_srcs "${_benchmark_src}/src/*.cc")
  list(FILTER _benchmark_srcs EXCLUDE REGEX "/benchmark_main\\.cc$")
  add_library(orv_benchmark_static STATIC ${_benchmark_srcs})
  set_property(TARGET orv_benchmark_static PROPERTY COMPILE_OPTIONS "")
  target_compile_options(orv_benchmark_static PRIVATE -w)
  target_compile_definitions(orv_benchmark_static PRIVATE HAVE_STD_REGEX HAVE_STEADY_CLOCK)
  # A static library; and its export header names an attribute macro that it never defines on Windows.
  target_compile_definitions(orv_benchmark_static PUBLIC BENCHMARK_STATIC_DEFINE "BENCHMARK_DEPRECATED=")
  target_include_directories(orv_benchmark_static SYSTEM PUBLIC "${_benchmark_src}/include")
  target_include_directories(orv_benchmark_static PRIVATE "${_benchmark_src}/src")
  target_link_libraries(orv_benchmark_static PUBLIC shlwapi)
  set_target_properties(orv_benchmark_static PROPERTIES
    OUTPUT_NAME benchmark
    ARCHIVE_OUTPUT_DIRECTORY "${ORV_DEPS_DIR}/lib")
  add_library(benchmark::benchmark ALIAS orv_benchmark_static)
endif()
