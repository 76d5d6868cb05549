# FFmpeg for decoding, libcurl for http/https sources.
pkg_check_modules(SND_AV REQUIRED IMPORTED_TARGET libavformat libavcodec libswresample libavutil)
pkg_check_modules(SND_CURL REQUIRED IMPORTED_TARGET libcurl)
target_link_libraries(${target} PUBLIC PkgConfig::SND_AV PkgConfig::SND_CURL)
