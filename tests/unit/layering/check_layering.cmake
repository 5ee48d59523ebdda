# Fails on an include that breaks the project's layering:
#   - a file of a module folder that includes an operating-system header: only platform/ may
#     (<windows.h> through platform/win32/windows_include.h, POSIX headers in platform/posix/);
#   - an include of another project folder's header ("<folder>/...", quoted or in angle brackets) that the
#     layer graph (cmake/Layers.cmake) does not give the including folder, or of a top-level folder of the
#     tree that the graph does not list.
#   cmake -DORV_SOURCE_DIR=<tree> [-DORV_LAYERS_FILE=<graph>] -P check_layering.cmake
# The graph defaults to the project's own. Only lines that start with #include are looked at; a header
# reached through another project header is caught where that header is included.
cmake_minimum_required(VERSION 3.20)

if(NOT ORV_SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DORV_SOURCE_DIR=<tree> [-DORV_LAYERS_FILE=<graph>] -P check_layering.cmake")
endif()
if(NOT ORV_LAYERS_FILE)
  get_filename_component(ORV_LAYERS_FILE "${CMAKE_CURRENT_LIST_DIR}/../../../cmake/Layers.cmake" ABSOLUTE)
endif()
include("${ORV_LAYERS_FILE}")

# The graph itself: every folder named is listed, and listed before the folder that names it.
set(_below "")
foreach(_folder IN LISTS ORV_LAYERS)
  foreach(_dep IN LISTS ORV_LAYER_${_folder})
    if(NOT _dep IN_LIST _below)
      message(FATAL_ERROR "layer graph ${ORV_LAYERS_FILE}: ${_folder} names ${_dep}, which is not listed "
                          "before it in ORV_LAYERS (dependencies point downward only)")
    endif()
  endforeach()
  list(APPEND _below "${_folder}")
endforeach()

# Folders whose files may not include system headers.
set(_module_folders support engine host ability proxy exports)

# Matched against the whole include path, lower-cased.
set(_forbidden
  # Windows (win*.h covers windows.h, winbase.h, winreg.h, winsock2.h, wincrypt.h, wintrust.h, ...)
  "^win[a-z0-9_]*\\.h$" "^ws2[a-z0-9_]*\\.h$" "^(shlwapi|shlobj|shellapi|softpub|mscat|objbase|ole2|oleauto)\\.h$"
  "^(tlhelp32|psapi|ntstatus|tchar|io|direct|process|conio|imagehlp|dbghelp|sddl|aclapi|userenv)\\.h$"
  # POSIX and Linux
  "^(unistd|pthread|dlfcn|iconv|fcntl|dirent|poll|semaphore|sched|spawn|syslog|termios|pwd|grp)\\.h$"
  "^(glob|fnmatch|langinfo|nl_types|libgen|strings|utime|wordexp|mqueue|aio|ftw|regex|execinfo)\\.h$"
  "^(link|elf|features|malloc|alloca|netdb|ifaddrs)\\.h$"
  "^(sys|netinet|arpa|net|linux|asm|bits)/"
  # libsodium: module signatures are the platform's business
  "^sodium\\.h$" "^sodium/"
  # the backends themselves
  "^platform/(win32|posix)/")

# This checker's own fixture holds faults on purpose: in the project's tree it is passed over (it is
# checked as a tree of its own).
get_filename_component(_tree "${ORV_SOURCE_DIR}" REALPATH)
get_filename_component(_fixture "${CMAKE_CURRENT_LIST_DIR}/fixture" REALPATH)
set(_skip_fixture OFF)
if(NOT _tree STREQUAL _fixture)
  set(_skip_fixture ON)
  string(APPEND _fixture "/")
  string(LENGTH "${_fixture}" _fixture_length)
endif()

set(_found 0)
set(_report "")
set(_scanned 0)
foreach(_folder IN LISTS ORV_LAYERS)
  set(_globs "")
  foreach(_ext h hh hpp inl ipp c cc cpp cxx)
    list(APPEND _globs "${_tree}/${_folder}/*.${_ext}")
  endforeach()
  file(GLOB_RECURSE _files LIST_DIRECTORIES false ${_globs})
  list(SORT _files)
  list(JOIN ORV_LAYER_${_folder} "/, " _allowed)
  if(_allowed)
    set(_allowed "${_allowed}/")
  else()
    set(_allowed "no other folder")
  endif()
  foreach(_file IN LISTS _files)
    if(_skip_fixture)
      string(SUBSTRING "${_file}" 0 ${_fixture_length} _start)
      if(_start STREQUAL _fixture)
        continue()
      endif()
    endif()
    file(RELATIVE_PATH _rel "${_tree}" "${_file}")
    math(EXPR _scanned "${_scanned} + 1")
    file(STRINGS "${_file}" _lines REGEX "^[ \t]*#[ \t]*include")
    foreach(_line IN LISTS _lines)
      if(NOT _line MATCHES "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]")
        continue()
      endif()
      string(TOLOWER "${CMAKE_MATCH_1}" _header)
      set(_why "")
      if(_folder IN_LIST _module_folders)
        foreach(_pattern IN LISTS _forbidden)
          if(_header MATCHES "${_pattern}")
            set(_why "only platform/ may include system headers; use or add a facility of platform/")
            break()
          endif()
        endforeach()
      endif()
      if(NOT _why AND _header MATCHES "^([^/]+)/")
        set(_target "${CMAKE_MATCH_1}")
        if(_target STREQUAL _folder)
          # its own folder
        elseif(_target IN_LIST ORV_LAYERS)
          if(NOT _target IN_LIST ORV_LAYER_${_folder})
            set(_why "${_folder}/ may include ${_allowed}")
          endif()
        elseif(IS_DIRECTORY "${_tree}/${_target}")
          set(_why "${_target}/ is not in the layer graph")
        endif()
      endif()
      if(_why)
        string(STRIP "${_line}" _line)
        string(APPEND _report "  ${_rel}: ${_line}    [${_why}]\n")
        math(EXPR _found "${_found} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()

if(_found GREATER 0)
  message(FATAL_ERROR "layering: ${_found} forbidden includes (graph: ${ORV_LAYERS_FILE}):\n${_report}")
endif()
list(JOIN _module_folders "/, " _module_text)
message(STATUS "layering: ${_scanned} files: none in ${_module_text}/ includes a system header, and every "
               "include between project folders is an edge of the layer graph")
