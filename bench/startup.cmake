# The program folder is made from the built programs and the source tree's resources.
target_compile_definitions(bench_startup PRIVATE SELVANTRO_BENCH_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_dependencies(bench_startup selvantro selvantro_guard selvantro_taglib)
