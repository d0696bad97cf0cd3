marvolt_add_fuzzer(fuzz_jed ${CMAKE_CURRENT_LIST_DIR}/jed_fuzz.cpp)
