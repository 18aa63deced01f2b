# quorba with srun as its launcher, on the one-node Slurm cluster that
# scripts/slurm-test starts (SLURM_CONF names it). Run one at a time: one
# test stops the controller and starts it again.
add_executable(quorba_slurm_test ${CMAKE_CURRENT_LIST_DIR}/slurm/slurm_e2e_test.cpp)
target_link_libraries(quorba_slurm_test PRIVATE quorba_e2e_support nlohmann_json::nlohmann_json GTest::gtest_main)
gtest_discover_tests(quorba_slurm_test PROPERTIES LABELS slurm RUN_SERIAL TRUE TIMEOUT 120)
