# The window against the same runs headless, side by side: level 3 over many
# files, level 0 with `true` at two sizes of the window, a chatty command,
# and the console against the bare terminal. The figures are read by hand:
#   build/bench/quorba_bench_window                      (offscreen)
#   bash tests/xvfb_run.sh --wm --screen 1600x1000x24 build/bench/quorba_bench_window
# The native window's 32 MB log under Wine (the figure is printed):
#   QUORBA_LOG_MB=32 tests/xvfb_run.sh build-windows/wine-run explorer /desktop=quorbaWindowTest,1024x768 \
#     build-windows/quorba_window_win32_test.exe --gtest_filter='*MegabyteLog*'
if(TARGET quorba_window_core)
  add_executable(quorba_bench_window ${PROJECT_SOURCE_DIR}/window/frmMain_perftest.cpp)
  target_link_libraries(quorba_bench_window PRIVATE quorba_window_core)

  # Keeps the benchmark working.
  add_test(NAME quorba_bench_window_smoke COMMAND quorba_bench_window --quick --rounds 1)
  set_tests_properties(quorba_bench_window_smoke PROPERTIES LABELS bench ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()
