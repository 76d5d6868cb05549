# Tone and stream fixtures of the sound tests.
target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/platform/sound/audio_fixtures.cpp)
target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/platform/sound)
