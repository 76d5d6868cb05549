# The loopback stream server of the tests serves the benchmark's stream.
target_sources(bench_netstream PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/test_streamserver.cpp)
target_include_directories(bench_netstream PRIVATE ${CMAKE_SOURCE_DIR}/tests)
