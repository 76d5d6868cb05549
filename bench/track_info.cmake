# The plain read the tag cache is measured against: TagLib itself.
pkg_check_modules(BENCH_TAGLIB REQUIRED IMPORTED_TARGET taglib)
target_link_libraries(bench_track_info PRIVATE PkgConfig::BENCH_TAGLIB)
