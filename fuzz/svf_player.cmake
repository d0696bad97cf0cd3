marvolt_add_fuzzer(fuzz_svf_player ${CMAKE_CURRENT_LIST_DIR}/svf_player.cpp)
