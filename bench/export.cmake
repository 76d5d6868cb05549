# The loopback servers the export benchmark starts live in tests/support.
target_compile_definitions(bench_export PRIVATE SELVANTRO_BENCH_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
