# Each fuzz target built without libFuzzer, and a test that replays its seeds
# and the inputs that once failed, so a fault that comes back fails the
# ordinary tests (under the sanitizers too), not only a fuzz run.
include(${CMAKE_CURRENT_LIST_DIR}/targets.cmake)
foreach(entry ${quorba_fuzz_targets})
  string(REPLACE ":" ";" parts ${entry})
  list(GET parts 0 name)
  list(GET parts 1 library)
  add_executable(quorba_replay_${name} ${CMAKE_CURRENT_LIST_DIR}/${name}_fuzz.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/replayMain.cpp)
  target_link_libraries(quorba_replay_${name} PRIVATE ${library})
  set_target_properties(quorba_replay_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  set(inputs ${CMAKE_CURRENT_LIST_DIR}/corpus/${name})
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/regression/${name})
    list(APPEND inputs ${CMAKE_CURRENT_LIST_DIR}/regression/${name})
  endif()
  add_test(NAME fuzz.replay.${name} COMMAND quorba_replay_${name} ${inputs})
endforeach()
