# Messages are delivered to their windows through the message-window layer.
target_link_libraries(${target} PUBLIC selvantro_platform_wnd)
