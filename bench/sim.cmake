marvolt_add_bench(bench_sim ${CMAKE_CURRENT_LIST_DIR}/sim.cpp ${CMAKE_CURRENT_LIST_DIR}/chain.cpp
                  ${CMAKE_CURRENT_LIST_DIR}/device_ops.cpp)
