# The LADSPA libraries the plug-in tests need besides Debian's: one that crashes in
# instantiate, one that hangs there, one with 1 audio input and 2 outputs. They are
# built into test_plugins/ of the build folder, whose path the tests get.
include_guard(GLOBAL)
enable_language(C)
set(SELVANTRO_TEST_PLUGIN_DIR ${CMAKE_BINARY_DIR}/test_plugins)
set(n 0)
foreach(kind crash hang mono2stereo)
  math(EXPR n "${n} + 1")
  add_library(test_ladspa_${kind} MODULE ${CMAKE_CURRENT_LIST_DIR}/ladspa_faulty.c)
  target_compile_definitions(test_ladspa_${kind} PRIVATE FAULTY_KIND=${n})
  set_target_properties(test_ladspa_${kind} PROPERTIES PREFIX "" OUTPUT_NAME ${kind}
    LIBRARY_OUTPUT_DIRECTORY ${SELVANTRO_TEST_PLUGIN_DIR})
endforeach()
