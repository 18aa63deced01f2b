# Starting commands: the process layer against plain posix_spawn + waitpid.
add_executable(spawn_floor ${CMAKE_CURRENT_LIST_DIR}/floor/spawnFloor.c)

add_executable(quorba_bench_process ${CMAKE_CURRENT_LIST_DIR}/process_spawn.cpp)
target_link_libraries(quorba_bench_process PRIVATE quorba_platform)
target_compile_definitions(quorba_bench_process PRIVATE QUORBA_SPAWN_FLOOR="$<TARGET_FILE:spawn_floor>")
add_dependencies(quorba_bench_process spawn_floor)

# Keeps the benchmark working; its figures are read by hand.
add_test(NAME quorba_bench_process_smoke COMMAND quorba_bench_process --count 20 --rounds 2)
set_tests_properties(quorba_bench_process_smoke PROPERTIES LABELS bench)
