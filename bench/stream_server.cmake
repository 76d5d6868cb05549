# The tests' small helpers (a free loopback port).
target_link_libraries(bench_stream_server PRIVATE selvantro_bench_testutil)
