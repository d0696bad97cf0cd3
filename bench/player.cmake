marvolt_add_bench(bench_player ${CMAKE_CURRENT_LIST_DIR}/player.cpp ${CMAKE_CURRENT_LIST_DIR}/player_allocations.cpp
                  ${CMAKE_SOURCE_DIR}/tests/svf/script_answers.cpp)
