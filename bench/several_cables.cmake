marvolt_add_bench(bench_several_cables ${CMAKE_CURRENT_LIST_DIR}/several_cables.cpp)
