# The window on a real X server, each test with an Xvfb of its own: the
# global hot key driven by xdotool against the real quorba executable and its
# module. (The widget tests run again under xcb, real activation and focus,
# as window.xvfb.CLASS.FUNCTION: window/CMakeLists.txt lists them.)
if(TARGET quorba_window AND TARGET quorba)
  add_test(NAME window.xvfbHotKey
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/xvfb_hotKey.sh $<TARGET_FILE:quorba>)
  set_tests_properties(window.xvfbHotKey PROPERTIES
    TIMEOUT 120
    LABELS xvfb
    PASS_REGULAR_EXPRESSION "xvfb_hotKey: [0-9]+ passed, 0 failed"
    FAIL_REGULAR_EXPRESSION "xvfb_hotKey: FAIL")
endif()
