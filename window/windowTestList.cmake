# Run after quorba_window_test is built: asks it for its test functions and
# writes one ctest entry per function, offscreen and on an Xvfb of its own,
# so that a failure names the function.
#   -D TEST_EXECUTABLE=... -D OUTPUT=... -D XVFB_RUN=... [-D SERIAL=CLASS.FUNCTION,...]
# The SERIAL ones measure speed: they run with no other test beside them.
cmake_minimum_required(VERSION 3.25)
set(ENV{QT_QPA_PLATFORM} offscreen)
execute_process(COMMAND ${TEST_EXECUTABLE} --list
                OUTPUT_VARIABLE listed
                ERROR_VARIABLE errors
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} --list failed (${result}):\n${errors}")
endif()
string(REPLACE "\n" ";" lines "${listed}")
string(REPLACE "," ";" serial "${SERIAL}")
set(unknown ${serial})
set(content "")
foreach(line ${lines})
  if(NOT line MATCHES "^([A-Za-z0-9_]+) ([A-Za-z0-9_]+)$")
    continue()
  endif()
  set(class ${CMAKE_MATCH_1})
  set(function ${CMAKE_MATCH_2})
  set(alone "")
  if("${class}.${function}" IN_LIST serial)
    set(alone " RUN_SERIAL TRUE")
    list(REMOVE_ITEM unknown "${class}.${function}")
  endif()
  string(APPEND content
    "add_test(window.${class}.${function} \"${TEST_EXECUTABLE}\" ${class} ${function})\n"
    "set_tests_properties(window.${class}.${function} PROPERTIES ENVIRONMENT \"QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=qt.qpa.*=false\" TIMEOUT 120${alone})\n"
    "add_test(window.xvfb.${class}.${function} bash \"${XVFB_RUN}\" \"${TEST_EXECUTABLE}\" ${class} ${function})\n"
    "set_tests_properties(window.xvfb.${class}.${function} PROPERTIES TIMEOUT 180 LABELS xvfb${alone})\n")
endforeach()
# A renamed test would otherwise lose its place alone without a word.
if(unknown)
  message(FATAL_ERROR "SERIAL names no test function of ${TEST_EXECUTABLE}: ${unknown}")
endif()
if(content STREQUAL "")
  message(FATAL_ERROR "${TEST_EXECUTABLE} --list named no test function")
endif()
file(WRITE ${OUTPUT} "${content}")
