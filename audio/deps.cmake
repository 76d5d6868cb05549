# Text-to-speech speaks through libespeak-ng.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ESPEAKNG REQUIRED IMPORTED_TARGET espeak-ng)
target_link_libraries(selvantro_audio PUBLIC PkgConfig::ESPEAKNG)
