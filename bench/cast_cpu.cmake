# The tests' small helpers (a free loopback port).
target_sources(bench_cast_cpu PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/test_util.cpp)
target_include_directories(bench_cast_cpu PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bench_cast_cpu PRIVATE GTest::gtest)
