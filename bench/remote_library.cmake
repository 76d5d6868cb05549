# The tests' small helpers (the loopback connect of remote_fetch.h).
target_sources(bench_remote_library PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/test_util.cpp)
target_include_directories(bench_remote_library PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bench_remote_library PRIVATE GTest::gtest)
