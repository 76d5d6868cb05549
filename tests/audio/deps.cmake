target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/platform/sound/audio_fixtures.cpp)
target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/platform/sound)
include(${CMAKE_SOURCE_DIR}/tests/support/plugins/plugins.cmake)
add_dependencies(${name} test_ladspa_crash test_ladspa_hang test_ladspa_mono2stereo selvantro_plugin_probe)
