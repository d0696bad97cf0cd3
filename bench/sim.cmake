marvolt_add_bench(bench_sim ${CMAKE_CURRENT_LIST_DIR}/sim.cpp)
