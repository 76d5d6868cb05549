# The tests' small helpers (a free loopback port).
target_link_libraries(bench_remote_api PRIVATE selvantro_bench_testutil)
