# Devices: PortAudio, and ALSA and JACK themselves (their diagnostics on stderr are quietened, and JACK's
# server is watched, since PortAudio cannot survive it going away).
pkg_check_modules(SND_PORTAUDIO REQUIRED IMPORTED_TARGET portaudio-2.0)
pkg_check_modules(SND_ALSA REQUIRED IMPORTED_TARGET alsa)
pkg_check_modules(SND_JACK REQUIRED IMPORTED_TARGET jack)
target_link_libraries(${target} PUBLIC PkgConfig::SND_PORTAUDIO PkgConfig::SND_ALSA PkgConfig::SND_JACK)
