# The journeys drive the real programs on an X server of their own: keys and clicks
# through XTest, the windows' controls through the accessibility bus (AT-SPI).
pkg_check_modules(JOURNEY_DESKTOP REQUIRED IMPORTED_TARGET x11 xtst atspi-2 gobject-2.0 glib-2.0)
target_link_libraries(${name} PRIVATE PkgConfig::JOURNEY_DESKTOP)
add_dependencies(${name} selvantro selvantro_guard selvantro_helper selvantro_plugin_probe selvantro_taglib
  selvantro_resources)
# The icecast2 fixture of the casting journey asks its server over our HTTP client: the journeys
# link that platform library, never the program's own layers.
target_link_libraries(${name} PRIVATE selvantro_platform)
