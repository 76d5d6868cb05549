# The controls' pictures (controls/images, drawn by scripts/draw-control-images.cpp)
# as Qt resources under ":/controls/images/".
file(GLOB _controls_images CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/controls/images/*.png)
qt_add_resources(selvantro_controls controls_images
  PREFIX "/controls"
  BASE ${CMAKE_SOURCE_DIR}/controls
  FILES ${_controls_images})
