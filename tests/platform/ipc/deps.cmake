# The peer program the window-message tests talk to.
add_executable(ipc_peer ${CMAKE_CURRENT_SOURCE_DIR}/platform/ipc/ipc_peer.cc)
target_link_libraries(ipc_peer PRIVATE selvantro_platform Qt6::Core)
add_dependencies(${name} ipc_peer)
