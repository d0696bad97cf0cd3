marvolt_add_bench(bench_svfgen ${CMAKE_CURRENT_LIST_DIR}/svfgen.cpp)
target_compile_definitions(bench_svfgen PRIVATE MARVOLT_CLI="$<TARGET_FILE:marvolt-cli>")
add_dependencies(bench_svfgen marvolt-cli)
