# What ships: the module's part of the product's install tree, and the packages made of it.
#
#   <prefix>/RVEng/CollectInfo/OrvCollectInfo.dll          stripped, signed (POSIX: OrvCollectInfo.so
#                                                           and its detached signature OrvCollectInfo.so.sig)
#   <prefix>/RVEng/CollectInfo/OrvCollectInfo.dll.debug    its debug symbols (found through the debug link)
#   <prefix>/RVEng/CollectInfo/OrvCollectInfo.pdb          Windows: its PDB (public symbols), which the
#                                                           DLL's CodeView record names
#   <prefix>/RVEng/CollectInfo/OrvCollectInfo-manifest.txt POSIX: version, what it needs at run time, files
#   <prefix>/RVEng/CollectInfo/tools/<program>             every program under tools/, stripped (Windows:
#                                                           signed)
#   <prefix>/RVEng/CollectInfo/tools/<program>.debug, .pdb its debug symbols
#
# <prefix> is the product's install directory (the "Path" the product registers); it defaults to
# <build>/install. Two install components: Runtime (what runs on a machine) and Symbols (the .debug
# files, kept for reading crash addresses). `cmake --install` lays out both; CPack makes one archive of
# each, named with the version: OrvCollectInfo-<version>-<platform>.zip (Windows) or .tar.gz (POSIX), and
# the same with "-symbols"; with "-dev" after the version when the build signs with its development key.
# Beside them CPack writes SHA256SUMS (cmake/PackageChecksums.cmake).
#
# The module, and on Windows every shipped program, is signed where it is installed, after stripping, so
# that the signature covers the bytes that ship (cmake/SignInstalledModule.cmake): with ORV_SIGNING_KEY /
# ORV_SIGNING_CERT when they are set, else with the build tree's development key; on Windows with a
# time-stamp when a time-stamp server is given (ORV_TIMESTAMP_URL). If a file cannot be signed, or the
# signature does not verify, the install fails and leaves that file out.
#
# Every shipped PE gets a complete version resource (cmake/VersionResource.rc.in), from the target
# property ORV_FILE_DESCRIPTION and the project's names, and the source revision.

if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX "${CMAKE_BINARY_DIR}/install" CACHE PATH "The product's install directory" FORCE)
endif()

set(ORV_MODULE_INSTALL_DIR "RVEng/CollectInfo")
set(ORV_TOOLS_INSTALL_DIR "RVEng/CollectInfo/tools")
# The files as they ship, made after each link.
set(ORV_STRIPPED_DIR "${CMAKE_BINARY_DIR}/stripped")
file(MAKE_DIRECTORY "${ORV_STRIPPED_DIR}")

if(NOT CMAKE_OBJCOPY)
  message(FATAL_ERROR "objcopy not found (CMAKE_OBJCOPY): binutils are needed to split off debug symbols")
endif()

# The file name a target links to, known while configuring (custom command outputs cannot name a
# target's file through generator expressions). Reads PREFIX, OUTPUT_NAME and SUFFIX as set so far.
function(_orv_file_name target out_var)
  get_target_property(_type ${target} TYPE)
  if(_type STREQUAL "EXECUTABLE")
    set(_kind EXECUTABLE)
  elseif(_type STREQUAL "SHARED_LIBRARY")
    set(_kind SHARED_LIBRARY)
  elseif(_type STREQUAL "MODULE_LIBRARY")
    set(_kind SHARED_MODULE)
  else()
    message(FATAL_ERROR "${target}: only programs and shared modules ship")
  endif()
  get_target_property(_prefix ${target} PREFIX)
  get_target_property(_name ${target} OUTPUT_NAME)
  get_target_property(_suffix ${target} SUFFIX)
  if(_prefix STREQUAL "_prefix-NOTFOUND")
    set(_prefix "${CMAKE_${_kind}_PREFIX}")
  endif()
  if(NOT _name)
    set(_name "${target}")
  endif()
  if(NOT _suffix)
    set(_suffix "${CMAKE_${_kind}_SUFFIX}")
  endif()
  set(${out_var} "${_prefix}${_name}${_suffix}" PARENT_SCOPE)
endfunction()

# orv_split_debug(<target> <file name var>)
# After each link of <target>, writes <build>/stripped/<file>.debug (the debug sections only) and
# <build>/stripped/<file> (everything else, with a debug link naming "<file>.debug" and holding its CRC,
# which is how debuggers and addr2line find and check the symbols). The built file keeps its symbols.
# The work is the target <target>_stripped, part of the default build; the global property
# ORV_STRIPPED_TARGETS lists those targets. Sets <file name var> to <file>.
function(orv_split_debug target out_var)
  _orv_file_name(${target} _file)
  set(_stripped "${ORV_STRIPPED_DIR}/${_file}")
  set(_objcopy "${CMAKE_OBJCOPY}")
  if(ORV_REPRODUCIBLE)
    # objcopy stamps a PE header it rewrites with the time of day unless told a time; 0, as the linker
    # leaves it with --no-insert-timestamp.
    set(_objcopy "${CMAKE_COMMAND}" -E env SOURCE_DATE_EPOCH=0 "${CMAKE_OBJCOPY}")
  endif()
  add_custom_command(OUTPUT "${_stripped}" "${_stripped}.debug"
    COMMAND ${_objcopy} --only-keep-debug "$<TARGET_FILE:${target}>" "${_stripped}.debug"
    COMMAND ${_objcopy} --strip-all "--add-gnu-debuglink=${_stripped}.debug"
            "$<TARGET_FILE:${target}>" "${_stripped}"
    DEPENDS ${target}
    WORKING_DIRECTORY "${ORV_STRIPPED_DIR}"
    COMMENT "Splitting the debug symbols off ${_file}"
    VERBATIM)
  add_custom_target(${target}_stripped ALL DEPENDS "${_stripped}" "${_stripped}.debug")
  set_property(GLOBAL APPEND PROPERTY ORV_STRIPPED_TARGETS ${target}_stripped)
  set_property(GLOBAL APPEND PROPERTY ORV_STRIPPED_FILES "${_stripped}")
  set(${out_var} "${_file}" PARENT_SCOPE)
endfunction()

# What every shipped file gets, <file> being its file name: the source revision for its code, the
# hardening of shipped files and, on Windows, a version resource, a PDB and a signature at install.
function(_orv_ship_common target file dest)
  add_dependencies(${target} orv_revision)
  target_include_directories(${target} PRIVATE "${ORV_GENERATED_DIR}")
  orv_harden_shipped(${target})
  if(NOT WIN32)
    return()
  endif()

  get_target_property(ORV_RC_DESCRIPTION ${target} ORV_FILE_DESCRIPTION)
  if(NOT ORV_RC_DESCRIPTION)
    message(FATAL_ERROR "${target}: set the target property ORV_FILE_DESCRIPTION (its version resource's "
                        "FileDescription) before it is shipped")
  endif()
  get_filename_component(ORV_RC_INTERNAL_NAME "${file}" NAME_WE)
  set(ORV_RC_FILE_NAME "${file}")
  get_target_property(_type ${target} TYPE)
  if(_type STREQUAL "EXECUTABLE")
    set(ORV_RC_FILE_TYPE VFT_APP)
  else()
    set(ORV_RC_FILE_TYPE VFT_DLL)
  endif()
  set(_rc "${ORV_GENERATED_DIR}/${target}.version.rc")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/VersionResource.rc.in" "${_rc}" @ONLY)
  target_sources(${target} PRIVATE "${_rc}")

  # GNU ld writes the PDB (public symbols; the DWARF stays for addr2line and gdb) and a CodeView record
  # with its GUID, which it derives from the linked bytes, so two builds of one commit agree. The record
  # names the PDB as the option does: its bare file name where the link runs in the file's own
  # directory (the Makefile generators), as Windows' own linkers name it when the PDB lies beside.
  get_filename_component(_pdb "${file}" NAME_WE)
  set(_pdb "${_pdb}.pdb")
  get_target_property(_dir ${target} BINARY_DIR)
  if(CMAKE_GENERATOR MATCHES "Makefiles")
    set(_pdb_option "${_pdb}")
  else()
    file(RELATIVE_PATH _pdb_option "${CMAKE_BINARY_DIR}" "${_dir}/${_pdb}")
  endif()
  target_link_options(${target} PRIVATE "-Wl,--pdb=${_pdb_option}")
  install(FILES "${_dir}/${_pdb}" DESTINATION "${dest}" COMPONENT Symbols)

  install(CODE "
    set(ORV_MODULE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${dest}/${file}\")
    set(ORV_SIGNING_BUILD_DIR \"${CMAKE_BINARY_DIR}\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/SignInstalledModule.cmake\")
    " COMPONENT Runtime)
endfunction()

# orv_ship_module(<target>): the module, stripped, into RVEng/CollectInfo, signed there.
function(orv_ship_module target)
  orv_split_debug(${target} _file)
  set(_stripped "${ORV_STRIPPED_DIR}/${_file}")
  install(FILES "${_stripped}" DESTINATION "${ORV_MODULE_INSTALL_DIR}" COMPONENT Runtime)
  _orv_ship_common(${target} "${_file}" "${ORV_MODULE_INSTALL_DIR}")
  if(NOT WIN32)
    # Windows signs every shipped file in _orv_ship_common; POSIX signs the module only, since nothing
    # checks a program's signature there.
    install(CODE "
      set(ORV_MODULE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${ORV_MODULE_INSTALL_DIR}/${_file}\")
      set(ORV_SIGNING_BUILD_DIR \"${CMAKE_BINARY_DIR}\")
      include(\"${PROJECT_SOURCE_DIR}/cmake/SignInstalledModule.cmake\")
      " COMPONENT Runtime)
  endif()
  install(FILES "${_stripped}.debug" DESTINATION "${ORV_MODULE_INSTALL_DIR}" COMPONENT Symbols)
endfunction()

# orv_ship_tool(<target>): a program for operators, stripped, into RVEng/CollectInfo/tools. The global
# property ORV_SHIPPED_TOOLS lists the programs' file names.
function(orv_ship_tool target)
  orv_split_debug(${target} _file)
  set(_stripped "${ORV_STRIPPED_DIR}/${_file}")
  install(PROGRAMS "${_stripped}" DESTINATION "${ORV_TOOLS_INSTALL_DIR}" COMPONENT Runtime)
  _orv_ship_common(${target} "${_file}" "${ORV_TOOLS_INSTALL_DIR}")
  install(FILES "${_stripped}.debug" DESTINATION "${ORV_TOOLS_INSTALL_DIR}" COMPONENT Symbols)
  set_property(GLOBAL APPEND PROPERTY ORV_SHIPPED_TOOLS "${_file}")
endfunction()

# orv_ship_tools(<name>...): adds the folders tools/<name> and ships each program they define. A tool
# added to tools/ must be named in the call.
function(orv_ship_tools)
  foreach(_name IN LISTS ARGN)
    set(_dir "${PROJECT_SOURCE_DIR}/tools/${_name}")
    add_subdirectory("${_dir}")
    get_property(_targets DIRECTORY "${_dir}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(_target IN LISTS _targets)
      get_target_property(_type ${_target} TYPE)
      if(_type STREQUAL "EXECUTABLE")
        orv_ship_tool(${_target})
      endif()
    endforeach()
  endforeach()
endfunction()

# orv_ship_manifest(): POSIX, after every shipped file is defined. RVEng/CollectInfo/OrvCollectInfo-manifest.txt
# in the Runtime component: the version and revision, the shared objects the shipped files need at run
# time and the Debian packages that hold them (dpkg-shlibdeps), and the files (cmake/ShipManifest.cmake).
function(orv_ship_manifest)
  if(WIN32)
    return()
  endif()
  get_property(_files GLOBAL PROPERTY ORV_STRIPPED_FILES)
  get_property(_targets GLOBAL PROPERTY ORV_STRIPPED_TARGETS)
  find_program(ORV_DPKG_SHLIBDEPS dpkg-shlibdeps)
  set(_manifest "${ORV_STRIPPED_DIR}/${PROJECT_NAME}-manifest.txt")
  list(JOIN _files "," _files_arg)
  add_custom_command(OUTPUT "${_manifest}"
    COMMAND "${CMAKE_COMMAND}" "-DORV_OUTPUT=${_manifest}" "-DORV_FILES=${_files_arg}"
            "-DORV_OBJDUMP=${CMAKE_OBJDUMP}" "-DORV_DPKG_SHLIBDEPS=${ORV_DPKG_SHLIBDEPS}"
            "-DORV_REVISION_HEADER=${ORV_GENERATED_DIR}/orv_revision.h"
            "-DORV_TITLE=${PROJECT_NAME} ${PROJECT_VERSION} for ${ORV_PACKAGE_PLATFORM}"
            -P "${PROJECT_SOURCE_DIR}/cmake/ShipManifest.cmake"
    DEPENDS ${_files} "${ORV_GENERATED_DIR}/orv_revision.h" "${PROJECT_SOURCE_DIR}/cmake/ShipManifest.cmake"
    COMMENT "Writing ${PROJECT_NAME}-manifest.txt"
    VERBATIM)
  add_custom_target(orv_manifest ALL DEPENDS "${_manifest}")
  add_dependencies(orv_manifest ${_targets} orv_revision)
  install(FILES "${_manifest}" DESTINATION "${ORV_MODULE_INSTALL_DIR}" COMPONENT Runtime)
endfunction()

# --- packages ----------------------------------------------------------------------------------------
if(WIN32)
  set(ORV_PACKAGE_PLATFORM win32)
  set(CPACK_GENERATOR ZIP)
  set(ORV_PACKAGE_EXT .zip)
else()
  set(ORV_PACKAGE_PLATFORM "posix-${CMAKE_SYSTEM_PROCESSOR}")
  set(CPACK_GENERATOR TGZ)
  set(ORV_PACKAGE_EXT .tar.gz)
endif()
# A package signed with a build tree's own development key says so in its name, whatever the preset:
# only a configured release key gives the release name (cmake/Signing.cmake sets ORV_DEVELOPMENT_KEY).
if(ORV_DEVELOPMENT_KEY)
  set(ORV_PACKAGE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}-dev-${ORV_PACKAGE_PLATFORM}")
else()
  set(ORV_PACKAGE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}-${ORV_PACKAGE_PLATFORM}")
endif()
set(CPACK_PACKAGE_NAME "${PROJECT_NAME}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/packages")
# Archives unpack straight into the product's install directory.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Runtime Symbols)
set(CPACK_ARCHIVE_RUNTIME_FILE_NAME "${ORV_PACKAGE_NAME}")
set(CPACK_ARCHIVE_SYMBOLS_FILE_NAME "${ORV_PACKAGE_NAME}-symbols")
set(CPACK_SOURCE_GENERATOR "")
# SHA256SUMS beside the packages, made by CPack itself so that a plain `cpack` writes it too.
set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/PackageChecksums.cmake")
include(CPack)
