marvolt_add_bench(bench_svfgen ${CMAKE_CURRENT_LIST_DIR}/svfgen.cpp)
