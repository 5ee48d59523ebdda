if(CMAKE_CROSSCOMPILING)
  # A test that fails must fail under Wine too: run a deliberately failing case and expect failure.
  add_test(NAME toolchain_exit_status
           COMMAND ${ORV_TEST_TARGET} --gtest_color=no --gtest_also_run_disabled_tests
                   --gtest_filter=Toolchain.DISABLED_ExitStatusProbe)
  set_tests_properties(toolchain_exit_status PROPERTIES WILL_FAIL TRUE)
endif()
