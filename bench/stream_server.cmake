# The tests' small helpers (a free loopback port).
target_sources(bench_stream_server PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/test_util.cpp)
target_include_directories(bench_stream_server PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bench_stream_server PRIVATE GTest::gtest)
