include("${CMAKE_CURRENT_LIST_DIR}/Layers.cmake")

# The backends; a build compiles the one it is for (ORV_PLATFORM).
set(ORV_PLATFORMS posix win32)

# orv_sources(<out var> <dir> [<file>...] [BACKEND <file>...] [POSIX <file>...] [WIN32 <file>...])
# Sets <out var> to the files this build compiles, as absolute paths: the files named first, each
# BACKEND file from <dir>/<platform>/, and the POSIX or WIN32 files (paths relative to <dir>). Every
# file named must exist, the other build's included, so that a file missing for either build fails
# the configure of both, naming it. Sources are listed, never found: a file added to a folder must be
# added to its folder's list.
function(orv_sources out dir)
  cmake_parse_arguments(ARG "" "" "BACKEND;POSIX;WIN32" ${ARGN})
  set(_all ${ARG_UNPARSED_ARGUMENTS} ${ARG_POSIX} ${ARG_WIN32})
  foreach(_platform IN LISTS ORV_PLATFORMS)
    foreach(_file IN LISTS ARG_BACKEND)
      list(APPEND _all "${_platform}/${_file}")
    endforeach()
  endforeach()
  set(_missing "")
  foreach(_file IN LISTS _all)
    if(NOT EXISTS "${dir}/${_file}")
      list(APPEND _missing "${dir}/${_file}")
    endif()
  endforeach()
  if(_missing)
    list(JOIN _missing "\n  " _missing)
    message(FATAL_ERROR "listed source files are missing:\n  ${_missing}")
  endif()

  string(TOUPPER "${ORV_PLATFORM}" _platform)
  set(_srcs ${ARG_UNPARSED_ARGUMENTS} ${ARG_${_platform}})
  foreach(_file IN LISTS ARG_BACKEND)
    list(APPEND _srcs "${ORV_PLATFORM}/${_file}")
  endforeach()
  list(TRANSFORM _srcs PREPEND "${dir}/")
  set(${out} ${_srcs} PARENT_SCOPE)
endfunction()

# orv_folder_library(<folder> [OBJECT] [SOURCES <file>...] [LINK <library>...])
# orv_<folder>, the library of one of the module's folders, from the sources listed (relative to the
# folder; see orv_sources for BACKEND, POSIX and WIN32 among them). It links the libraries of the folders
# the layer graph (cmake/Layers.cmake) gives <folder>, which must be defined already (the graph is bottom
# up), and LINK: libraries from outside the project. Without sources it is an INTERFACE library (a folder
# of headers), which dependants link the same way. OBJECT makes an object library: whatever links it
# gets every one of its objects, referred to or not.
function(orv_folder_library folder)
  cmake_parse_arguments(ARG "OBJECT" "" "SOURCES;LINK" ${ARGN})
  if(NOT folder IN_LIST ORV_LAYERS)
    message(FATAL_ERROR "orv_folder_library: ${folder} is not in the layer graph (cmake/Layers.cmake)")
  endif()
  set(_target orv_${folder})
  set(_deps "")
  foreach(_dep IN LISTS ORV_LAYER_${folder})
    if(NOT TARGET orv_${_dep})
      message(FATAL_ERROR "orv_folder_library: ${folder} depends on ${_dep}, whose library orv_${_dep} is "
                          "not defined yet (add the folders in the order of ORV_LAYERS)")
    endif()
    list(APPEND _deps orv_${_dep})
  endforeach()

  if(ARG_SOURCES)
    orv_sources(_srcs "${PROJECT_SOURCE_DIR}/${folder}" ${ARG_SOURCES})
    if(ARG_OBJECT)
      add_library(${_target} OBJECT ${_srcs})
    else()
      add_library(${_target} STATIC ${_srcs})
    endif()
    set(_scope PUBLIC)
  else()
    add_library(${_target} INTERFACE)
    set(_scope INTERFACE)
  endif()
  target_include_directories(${_target} ${_scope} "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${_target} ${_scope} ${_deps} ${ARG_LINK})
endfunction()
