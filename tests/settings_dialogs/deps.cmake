# The test mail goes through the notifications' mail client.
target_link_libraries(${name} PRIVATE selvantro_services)
