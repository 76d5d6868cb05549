include(${CMAKE_SOURCE_DIR}/tests/support/plugins/plugins.cmake)
add_dependencies(${name} test_ladspa_crash test_ladspa_hang test_ladspa_mono2stereo)
