# Fails when a file of a module folder includes an operating-system header: only platform/ may
# (<windows.h> through platform/win32/windows_include.h, POSIX headers in platform/posix/).
#   cmake -DORV_SOURCE_DIR=<tree> -P check_layering.cmake
# Only lines that start with #include are looked at; a header reached through another project header
# is caught where that header is included.
cmake_minimum_required(VERSION 3.20)

if(NOT ORV_SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DORV_SOURCE_DIR=<tree> -P check_layering.cmake")
endif()
set(_folders support engine host ability proxy exports)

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

set(_globs "")
foreach(_folder IN LISTS _folders)
  foreach(_ext h hh hpp inl ipp c cc cpp cxx)
    list(APPEND _globs "${ORV_SOURCE_DIR}/${_folder}/*.${_ext}")
  endforeach()
endforeach()
file(GLOB_RECURSE _files LIST_DIRECTORIES false ${_globs})
list(SORT _files)

set(_found 0)
set(_report "")
foreach(_file IN LISTS _files)
  file(STRINGS "${_file}" _lines REGEX "^[ \t]*#[ \t]*include")
  foreach(_line IN LISTS _lines)
    if(NOT _line MATCHES "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]")
      continue()
    endif()
    string(TOLOWER "${CMAKE_MATCH_1}" _header)
    foreach(_pattern IN LISTS _forbidden)
      if(_header MATCHES "${_pattern}")
        file(RELATIVE_PATH _rel "${ORV_SOURCE_DIR}" "${_file}")
        string(APPEND _report "  ${_rel}: ${_line}\n")
        math(EXPR _found "${_found} + 1")
        break()
      endif()
    endforeach()
  endforeach()
endforeach()

list(LENGTH _files _scanned)
list(JOIN _folders "/, " _folder_text)
if(_found GREATER 0)
  message(FATAL_ERROR "layering: ${_found} forbidden includes (only platform/ may include system "
                      "headers; use or add a facility of platform/):\n${_report}")
endif()
message(STATUS "layering: ${_scanned} files in ${_folder_text}/ include no system header")
