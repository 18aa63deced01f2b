# End-to-end tests: the built quorba binary on real folders with real processes.
add_library(quorba_e2e_support STATIC ${CMAKE_CURRENT_LIST_DIR}/e2e/e2eFixture.cpp)
target_link_libraries(quorba_e2e_support PUBLIC quorba_launch_support GTest::gtest)

add_executable(quorba_e2e_test
  ${CMAKE_CURRENT_LIST_DIR}/e2e/e2e_walk_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/e2e/e2e_selection_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/e2e/e2e_frame_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/e2e/e2e_capture_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/e2e/e2e_cancel_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/e2e/e2e_lateCommand_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/e2e/e2e_failureMemory_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/e2e/e2e_jobs_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/e2e/e2e_walkers_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/e2e/e2e_options_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/e2e/e2e_watch_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/e2e/e2e_reportJson_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/e2e/e2e_terminal_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/e2e/e2e_problems_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/e2e/e2e_explain_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/e2e/e2e_launcher_test.cpp
)
target_link_libraries(quorba_e2e_test PRIVATE quorba_e2e_support nlohmann_json::nlohmann_json GTest::gtest_main)
gtest_discover_tests(quorba_e2e_test)

# A command that outlives its 10 s wait: too long for every pass.
add_executable(quorba_e2e_slow_test ${CMAKE_CURRENT_LIST_DIR}/e2e/e2e_slow_test.cpp)
target_link_libraries(quorba_e2e_slow_test PRIVATE quorba_e2e_support GTest::gtest_main)
gtest_discover_tests(quorba_e2e_slow_test PROPERTIES LABELS slow TIMEOUT 60)
