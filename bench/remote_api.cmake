# The tests' small helpers (a free loopback port).
target_sources(bench_remote_api PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/test_util.cpp)
target_include_directories(bench_remote_api PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bench_remote_api PRIVATE GTest::gtest)
