# The window on a real X server, each test with an Xvfb of its own: the
# widget tests again under xcb (real activation and focus), and the global
# hot key driven by xdotool against the real quorba executable and its module.
if(TARGET quorba_window_test)
  add_test(NAME window.xvfbWidgets
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/xvfb_run.sh $<TARGET_FILE:quorba_window_test>)
  set_tests_properties(window.xvfbWidgets PROPERTIES TIMEOUT 180 LABELS xvfb)
endif()

if(TARGET quorba_window AND TARGET quorba)
  add_test(NAME window.xvfbHotKey
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/xvfb_hotKey.sh $<TARGET_FILE:quorba>)
  set_tests_properties(window.xvfbHotKey PROPERTIES
    TIMEOUT 120
    LABELS xvfb
    PASS_REGULAR_EXPRESSION "xvfb_hotKey: [0-9]+ passed, 0 failed"
    FAIL_REGULAR_EXPRESSION "xvfb_hotKey: FAIL")
endif()
