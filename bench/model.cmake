add_executable(quorba_bench_model ${CMAKE_CURRENT_LIST_DIR}/model_perftest.cpp)
target_link_libraries(quorba_bench_model PRIVATE quorba_model benchmark::benchmark)
