# The settings backup's archives: ZIP and 7z through libarchive.
pkg_check_modules(SERVICES_LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
target_link_libraries(selvantro_services PUBLIC PkgConfig::SERVICES_LIBARCHIVE)
