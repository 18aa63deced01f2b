# A level-3 run of many files in the window (offscreen) against the same run
# headless, side by side.
if(TARGET quorba_window_core)
  add_executable(quorba_bench_window ${PROJECT_SOURCE_DIR}/window/frmMain_perftest.cpp)
  target_link_libraries(quorba_bench_window PRIVATE quorba_window_core)

  # Keeps the benchmark working; its figures are read by hand.
  add_test(NAME quorba_bench_window_smoke COMMAND quorba_bench_window --files 300 --rounds 1)
  set_tests_properties(quorba_bench_window_smoke PROPERTIES LABELS bench ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()
