# FFmpeg for the picture: demuxing, decoding with frame threads, and scaling to RGB32.
pkg_check_modules(VID_AV REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswscale)
target_link_libraries(${target} PUBLIC PkgConfig::VID_AV)
# The X11 taskbar hint of the video window.
pkg_check_modules(VID_XCB REQUIRED IMPORTED_TARGET xcb)
target_link_libraries(${target} PUBLIC PkgConfig::VID_XCB)
# The decoder compiles on its own: its private state holds a type of the file's anonymous
# namespace, which GCC warns about inside a unity batch.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/vid_decoder.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
