# The tag front end loads the tag library (companions/taglib) at run time, so the
# library is built with everything that links the front end.
target_link_libraries(selvantro_library PUBLIC ${CMAKE_DL_LIBS})
add_dependencies(selvantro_library selvantro_taglib)
# Loudness (EBU R 128) and tempo measurement of the library builder.
pkg_check_modules(EBUR128 REQUIRED IMPORTED_TARGET libebur128)
pkg_check_modules(SOUNDTOUCH REQUIRED IMPORTED_TARGET soundtouch)
target_link_libraries(selvantro_library PUBLIC PkgConfig::EBUR128 PkgConfig::SOUNDTOUCH)
