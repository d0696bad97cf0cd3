marvolt_add_bench(bench_station ${CMAKE_CURRENT_LIST_DIR}/station.cpp)
