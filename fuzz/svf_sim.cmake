marvolt_add_fuzzer(fuzz_svf_sim ${CMAKE_CURRENT_LIST_DIR}/svf_sim.cpp)
