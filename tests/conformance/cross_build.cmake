# CTest entries of the Windows side: cross-compile system/ against <windows.h>, build the suite
# with MinGW-w64, run it under Wine. The two builds share one build directory, hence the lock.
set(conformance_cross_dir ${CMAKE_BINARY_DIR}/conformance-windows)
set(conformance_cross_script ${CMAKE_SOURCE_DIR}/scripts/cross-build-conformance.sh)

add_test(NAME conformance.windows.system_compiles
         COMMAND bash ${conformance_cross_script} ${conformance_cross_dir} system_windows_check)
add_test(NAME conformance.windows.build
         COMMAND bash ${conformance_cross_script} ${conformance_cross_dir} conformance_suite installer_state_probe)
# A unity build of the kind (continuous integration) compiles the Windows side in batches too.
set_tests_properties(conformance.windows.system_compiles conformance.windows.build PROPERTIES
  TIMEOUT 900
  RESOURCE_LOCK conformance_windows_build
  ENVIRONMENT "ZOLVANE_UNITY=${ZOLVANE_UNITY}")
set_tests_properties(conformance.windows.build PROPERTIES FIXTURES_SETUP conformance_windows_suite)

# The first start of Wine makes its prefix, which takes a while: hence the long time-out.
add_test(NAME conformance.windows.wine
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/run_under_wine.sh ${conformance_cross_dir}/conformance_suite.exe)
set_tests_properties(conformance.windows.wine PROPERTIES
  TIMEOUT 600
  FIXTURES_REQUIRED conformance_windows_suite
  ENVIRONMENT "LC_ALL=C;TZ=UTC")
