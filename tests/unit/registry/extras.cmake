# The .reg reader is the POSIX build's registry, but it touches no system call: the Windows build tests it
# too, on the same texts that the registry editor imports there.
if(WIN32)
  target_sources(${ORV_TEST_TARGET} PRIVATE "${PROJECT_SOURCE_DIR}/platform/posix/reg_file.cpp")
endif()
