marvolt_add_fuzzer(fuzz_xsvf ${CMAKE_CURRENT_LIST_DIR}/xsvf.cpp)
