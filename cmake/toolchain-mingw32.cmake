# 32-bit Windows with Debian's mingw-w64, tests run under Wine.
# The -posix thread-model compilers are the ones whose libstdc++ has std::thread and std::mutex.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(ORV_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER   /usr/bin/${ORV_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER /usr/bin/${ORV_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  /usr/bin/${ORV_MINGW_TRIPLE}-windres)
set(CMAKE_AR           /usr/bin/${ORV_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB       /usr/bin/${ORV_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")

# Headers and libraries of the target only; programs (cmake, wine, osslsigncode) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${ORV_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every test executable (add_test with a target as COMMAND) runs through Wine in the build's own
# 32-bit prefix with code page 936; see wine-run.sh.
# Through /bin/sh so that a checkout without the executable bit still runs.
set(CMAKE_CROSSCOMPILING_EMULATOR /bin/sh "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh" --prefix "${CMAKE_BINARY_DIR}/wineprefix")
