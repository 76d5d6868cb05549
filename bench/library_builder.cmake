# The benchmark starts a MariaDB server of its own with the tests' script.
target_compile_definitions(bench_library_builder PRIVATE SELVANTRO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
# Its reference, FFmpeg's EBU R 128 meter, runs in-process through libavfilter.
pkg_check_modules(BENCH_AVFILTER REQUIRED IMPORTED_TARGET libavfilter libavformat libavcodec libavutil)
target_link_libraries(bench_library_builder PRIVATE PkgConfig::BENCH_AVFILTER)
