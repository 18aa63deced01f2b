# Shared test support: an in-memory system for the engine's decisions and for
# faults a real machine cannot make on demand, a recording front end and what
# its log is checked against.
add_library(quorba_test_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/support/fakeSystem.cpp
  ${CMAKE_CURRENT_LIST_DIR}/support/recordingFrontEnd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/support/runLog.cpp
)
target_include_directories(quorba_test_support PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(quorba_test_support PUBLIC quorba_run quorba_platform quorba_temp_folder GTest::gtest)

# Real temporary folders, for every layer's tests (it needs none of them).
add_library(quorba_temp_folder STATIC ${CMAKE_CURRENT_LIST_DIR}/support/tempFolderFiles.cpp)
if(WIN32)
  target_sources(quorba_temp_folder PRIVATE ${CMAKE_CURRENT_LIST_DIR}/support/tempFolderWin32.cpp)
else()
  target_sources(quorba_temp_folder PRIVATE ${CMAKE_CURRENT_LIST_DIR}/support/tempFolder.cpp)
endif()
target_include_directories(quorba_temp_folder PUBLIC ${PROJECT_SOURCE_DIR})

# The built quorba started as a user would, and the application folder it
# runs on, for the end-to-end and fault tests.
if(NOT WIN32)
  add_library(quorba_launch_support STATIC
    ${CMAKE_CURRENT_LIST_DIR}/support/quorbaProcess.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/appFolderRun.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/terminalRun.cpp
  )
  target_link_libraries(quorba_launch_support PUBLIC quorba_test_support GTest::gtest PRIVATE util)
  target_compile_definitions(quorba_launch_support PRIVATE QUORBA_BINARY="$<TARGET_FILE:quorba>")
  add_dependencies(quorba_launch_support quorba)
endif()
