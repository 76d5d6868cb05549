# The JACK server of our own that the Monitor output is set up on: the tests' helper.
target_sources(bench_output_feed PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/test_jack.cpp)
target_include_directories(bench_output_feed PRIVATE ${CMAKE_SOURCE_DIR}/tests)
