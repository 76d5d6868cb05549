# The instance check finds a stand-in main window (built with the watchdog's tests).
add_dependencies(${name} fake_mainwindow selvantro_guard)
# The stand-in companion programs the launchers start.
add_executable(fake_companion ${CMAKE_CURRENT_SOURCE_DIR}/support/fake_companion.cc)
target_link_libraries(fake_companion PRIVATE selvantro_foundation)
add_dependencies(${name} fake_companion)
# The hot-keys window against the main window's key handler.
target_link_libraries(${name} PRIVATE selvantro_settings_dialogs)
