marvolt_add_bench(bench_xsvf ${CMAKE_CURRENT_LIST_DIR}/xsvf.cpp)
