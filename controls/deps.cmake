# The controls' pictures (controls/images, drawn by scripts/draw-control-images.cpp)
# as Qt resources under ":/controls/images/".
file(GLOB _controls_images CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/controls/images/*.png)
qt_add_resources(selvantro_controls controls_images
  PREFIX "/controls"
  BASE ${CMAKE_SOURCE_DIR}/controls
  FILES ${_controls_images})
# Taskbar tabs set the window's state through the X server (libxcb1-dev).
pkg_check_modules(CONTROLS_XCB REQUIRED IMPORTED_TARGET xcb)
target_link_libraries(selvantro_controls PRIVATE PkgConfig::CONTROLS_XCB)
