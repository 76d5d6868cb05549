# FFmpeg for the picture: demuxing, decoding with frame threads, and scaling to RGB32.
pkg_check_modules(VID_AV REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswscale)
target_link_libraries(${target} PUBLIC PkgConfig::VID_AV)
# The X11 taskbar hint of the video window.
pkg_check_modules(VID_XCB REQUIRED IMPORTED_TARGET xcb)
target_link_libraries(${target} PUBLIC PkgConfig::VID_XCB)
