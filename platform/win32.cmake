# The Win32 bodies of the platform layer: the W functions, UTF-8 inside.
add_library(quorba_platform STATIC
  systemWin32.cpp
  folderContents.cpp
  processWin32.cpp
  commandLineWin32.cpp
  windowsCommandLine.cpp
  commandWord.cpp
  # The log's line breaks are the same rule on both systems.
  logLineBreaksPosix.cpp
  moduleLoaderWin32.cpp
  programArgumentsWin32.cpp
  win32Text.cpp
  folderWatchWin32.cpp
)
target_include_directories(quorba_platform PUBLIC ${PROJECT_SOURCE_DIR})
# Unicode names for the W functions, and nothing of the rarely used parts.
target_compile_definitions(quorba_platform PUBLIC UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
                                                  _WIN32_WINNT=0x0A00)
find_package(Threads REQUIRED)
target_link_libraries(quorba_platform PUBLIC Threads::Threads)

# The tables run under Wine. The child program they start sits beside them.
add_executable(quorba_win32_child processWin32_testChild.cpp)
target_link_options(quorba_win32_child PRIVATE -municode)
add_executable(quorba_platform_win32_test
  systemWin32_test.cpp
  processWin32_test.cpp
  windowsCommandLine_test.cpp
  windowsCommandLineWin32_test.cpp
  folderWatch_test.cpp
)
target_link_libraries(quorba_platform_win32_test PRIVATE quorba_platform quorba_test_support GTest::gtest_main)
add_dependencies(quorba_platform_win32_test quorba_win32_child)
gtest_discover_tests(quorba_platform_win32_test DISCOVERY_TIMEOUT 60)
