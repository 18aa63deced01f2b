# The run benchmarks (scripts/bench-run): a tree generator and the stat floor,
# a plain C walk that the no-op run is measured against. The spawn floor
# comes from process.cmake.
add_executable(bench_run_tree ${CMAKE_CURRENT_LIST_DIR}/runTreeGenerator.cpp)
add_executable(stat_floor ${CMAKE_CURRENT_LIST_DIR}/floor/statFloor.c)

# A small no-op comparison that keeps the benchmark working; the full one is
# too long for every test pass.
add_test(NAME bench_run_smoke
         COMMAND ${CMAKE_SOURCE_DIR}/scripts/bench-run --smoke --no-build --build-dir ${CMAKE_BINARY_DIR})
set_tests_properties(bench_run_smoke PROPERTIES LABELS "slow;bench" TIMEOUT 300)

# The watch benchmark (scripts/bench-watch): a driver that changes sources and
# reads when their command started, and that command.
add_executable(bench_watch_driver ${CMAKE_CURRENT_LIST_DIR}/watchDriver.cpp)
add_executable(watch_stamp ${CMAKE_CURRENT_LIST_DIR}/floor/watchStamp.c)

# The parallel run benchmark (scripts/bench-jobs): a job that spins on the
# processor for a given time, then writes its target.
add_executable(spin_job ${CMAKE_CURRENT_LIST_DIR}/floor/spinJob.c)

# The walk benchmark (scripts/bench-walk): the stat floor with threads taking
# folders from one queue, and a slow file system put in front of the C
# library with LD_PRELOAD.
add_executable(parallel_stat_floor ${CMAKE_CURRENT_LIST_DIR}/floor/parallelStatFloor.c)
find_package(Threads REQUIRED)
target_link_libraries(parallel_stat_floor PRIVATE Threads::Threads)
add_library(slow_file_system SHARED ${CMAKE_CURRENT_LIST_DIR}/floor/slowFileSystem.c)
target_link_libraries(slow_file_system PRIVATE ${CMAKE_DL_LIBS})
