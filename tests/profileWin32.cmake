# The profile reader beside the system's profile functions, under Wine.
add_executable(quorba_profile_win32_test ${CMAKE_CURRENT_LIST_DIR}/win32/profileFile_win32_test.cpp)
target_link_libraries(quorba_profile_win32_test PRIVATE quorba_settings quorba_test_support GTest::gtest_main)
gtest_discover_tests(quorba_profile_win32_test DISCOVERY_TIMEOUT 60)
