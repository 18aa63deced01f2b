# quorba.exe headless under Wine on real folders. The tables and their helper
# command (qtool.exe, the platform tables' child program) sit beside
# quorba.exe, where CreateProcessW looks first.
add_executable(quorba_e2e_win32_test ${CMAKE_CURRENT_LIST_DIR}/win32/e2e_win32_test.cpp)
target_link_libraries(quorba_e2e_win32_test PRIVATE quorba_platform quorba_test_support GTest::gtest_main)
set_target_properties(quorba_e2e_win32_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/qtool.exe
                   COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:quorba_win32_child> ${CMAKE_BINARY_DIR}/qtool.exe
                   DEPENDS quorba_win32_child)
add_custom_target(quorba_e2e_win32_tool DEPENDS ${CMAKE_BINARY_DIR}/qtool.exe)
add_dependencies(quorba_e2e_win32_test quorba quorba_e2e_win32_tool)
gtest_discover_tests(quorba_e2e_win32_test DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)

# The native window under Wine on an Xvfb of its own: quorba.exe with its
# controls found by their identifiers and driven by posted messages. Each
# window test runs on a Wine desktop of its own: the default desktop belongs
# to the display of whoever opened it first, and a headless run of the other
# tables opens it without any. The desktop's explorer does not pass the exit
# status on, so gtest's own lines tell the result.
add_executable(quorba_window_win32_test ${CMAKE_CURRENT_LIST_DIR}/win32/window_win32_test.cpp)
target_link_libraries(quorba_window_win32_test PRIVATE quorba_platform quorba_test_support GTest::gtest_main user32)
set_target_properties(quorba_window_win32_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(quorba_window_win32_test quorba quorba_e2e_win32_tool)
add_test(NAME window.win32
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/xvfb_run.sh ${CMAKE_BINARY_DIR}/wine-run explorer
                 /desktop=quorbaWindowTest,1024x768 $<TARGET_FILE:quorba_window_win32_test>)
set_tests_properties(window.win32 PROPERTIES
  TIMEOUT 180
  LABELS xvfb
  PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] [0-9]+ tests?\\."
  FAIL_REGULAR_EXPRESSION "\\[  FAILED  \\]")
add_test(NAME window.win32HotKey
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/xvfb_run.sh bash ${CMAKE_CURRENT_LIST_DIR}/win32/xvfb_hotKey_win32.sh
                 ${CMAKE_BINARY_DIR}/wine-run $<TARGET_FILE:quorba> ${CMAKE_BINARY_DIR}/qtool.exe)
set_tests_properties(window.win32HotKey PROPERTIES
  TIMEOUT 120
  LABELS xvfb
  PASS_REGULAR_EXPRESSION "xvfb_hotKey_win32: [0-9]+ passed, 0 failed"
  FAIL_REGULAR_EXPRESSION "xvfb_hotKey_win32: FAIL")
