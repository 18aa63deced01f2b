# Fault tables: the built quorba on real folders with real processes, each
# run checked for an idle end and for what it touched.
add_library(quorba_faults_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/faults/treeSnapshot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/faults/faultFixture.cpp
)
target_link_libraries(quorba_faults_support PUBLIC quorba_launch_support GTest::gtest)

add_executable(quorba_faults_test
  ${CMAKE_CURRENT_LIST_DIR}/faults/faults_walk_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/faults/faults_target_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/faults/faults_command_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/faults/faults_bigOutput_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/faults/faults_appFolder_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/faults/faults_signals_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/faults/faults_capture_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/faults/faults_names_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/faults/faults_memory_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/faults/faults_lock_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/faults/faults_report_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/faults/faults_emptiedFolder_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/faults/faults_jobs_test.cpp
)
target_link_libraries(quorba_faults_test PRIVATE quorba_faults_support nlohmann_json::nlohmann_json GTest::gtest_main)
# The sanitizers slow the hundred megabytes of output about tenfold.
if(QUORBA_SANITIZE)
  gtest_discover_tests(quorba_faults_test PROPERTIES TIMEOUT 600)
else()
  gtest_discover_tests(quorba_faults_test PROPERTIES TIMEOUT 120)
endif()

# Runs that take long: ten thousand commands, a command past its time-out.
add_executable(quorba_faults_slow_test
  ${CMAKE_CURRENT_LIST_DIR}/faults/faults_manyCommands_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/faults/faults_timeOut_test.cpp
)
target_link_libraries(quorba_faults_slow_test PRIVATE quorba_faults_support GTest::gtest_main)
gtest_discover_tests(quorba_faults_slow_test PROPERTIES LABELS slow TIMEOUT 600)
