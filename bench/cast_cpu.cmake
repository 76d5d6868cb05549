# The tests' small helpers (a free loopback port).
target_link_libraries(bench_cast_cpu PRIVATE selvantro_bench_testutil)
