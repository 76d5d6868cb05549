# The settings backup's archives: ZIP and 7z through libarchive.
pkg_check_modules(SERVICES_LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
target_link_libraries(selvantro_services PUBLIC PkgConfig::SERVICES_LIBARCHIVE)
# Compiled file by file, not in unity batches: the remote-control files each keep their
# own reply helpers (OK, Text, ...) under the same names.
set_target_properties(selvantro_services PROPERTIES UNITY_BUILD OFF)
