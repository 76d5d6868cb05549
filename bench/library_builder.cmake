# The benchmark starts a MariaDB server of its own with the tests' script.
target_compile_definitions(bench_library_builder PRIVATE SELVANTRO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
