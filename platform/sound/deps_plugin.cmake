# The plug-in host: lilv for LV2 (ladspa.h needs only the header, libraries are opened with dlopen).
pkg_check_modules(SND_LILV REQUIRED IMPORTED_TARGET lilv-0)
target_link_libraries(${target} PUBLIC PkgConfig::SND_LILV ${CMAKE_DL_LIBS})
