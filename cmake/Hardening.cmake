# Hardening of everything this project compiles and links, both builds. The release tests read the
# results back from the shipped files (tests/unit/release/check_shipping.cmake), so that a change of
# toolchain or of these lines cannot drop one without a failing test.
#
#   both       -fstack-protector-strong; _FORTIFY_SOURCE=2 where the code is optimised (glibc warns,
#              and so fails a -Werror build, without optimisation) and not under the sanitizers or
#              libFuzzer, whose own checks of the same calls it would hide
#   POSIX      full RELRO and immediate binding (-z relro -z now); the module exports its entry points
#              only (exports/OrvCollectInfo.map, set where the module is defined)
#   Windows    ASLR and DEP (--dynamicbase, --nxcompat, the linker's defaults, named so that they stay);
#              the stack protector's and _FORTIFY_SOURCE's run-time is libssp, which gcc links when it
#              sees -fstack-protector* on the link line: with -static it is linked in, so the files
#              still import system DLLs only. The shipped files also get NO_SEH (orv_harden_shipped).
set(_orv_c_cxx "$<COMPILE_LANGUAGE:C,CXX>")
add_compile_options("$<${_orv_c_cxx}:-fstack-protector-strong>")
if(NOT ORV_SANITIZE AND NOT ORV_FUZZ)
  set(_orv_fortified "$<AND:${_orv_c_cxx},$<CONFIG:Release,RelWithDebInfo,MinSizeRel>>")
  add_compile_options("$<${_orv_fortified}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  # platform/<backend>/fortify_check.cpp fails the build when the C library's headers ignore it.
  add_compile_definitions("$<${_orv_fortified}:ORV_EXPECT_FORTIFY>")
endif()

if(WIN32)
  add_link_options(-fstack-protector-strong -Wl,--dynamicbase -Wl,--nxcompat)
else()
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()

# orv_harden_shipped(<target>): what only the shipped files get. Windows: the NO_SEH flag. The code has
# no SEH handler to list in a SafeSEH table, which GNU ld cannot write anyway: mingw-w64's i686 gcc
# unwinds C++ exceptions with DWARF tables, not SEH, and nothing here registers a handler through
# fs:[0]. The release test checks that last point in the shipped code, since with NO_SEH Windows would
# refuse such a handler instead of calling it.
function(orv_harden_shipped target)
  if(WIN32)
    target_link_options(${target} PRIVATE -Wl,--no-seh)
  endif()
endfunction()
