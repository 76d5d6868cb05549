# The tests' small helpers (the loopback connect of remote_fetch.h).
target_link_libraries(bench_remote_playlist PRIVATE selvantro_bench_testutil)
