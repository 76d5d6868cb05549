# The instance check finds a stand-in main window (built with the watchdog's tests).
add_dependencies(${name} fake_mainwindow selvantro_guard)
# The stand-in companion programs the launchers start.
add_executable(fake_companion ${CMAKE_CURRENT_SOURCE_DIR}/support/fake_companion.cc)
target_link_libraries(fake_companion PRIVATE selvantro_foundation)
add_dependencies(${name} fake_companion)
# The stand-in segue editor and track tool.
if(NOT TARGET fake_segue_tool)
  add_executable(fake_segue_tool ${CMAKE_CURRENT_SOURCE_DIR}/mainwindow/fake_segue_tool.cc)
  target_link_libraries(fake_segue_tool PRIVATE selvantro_platform)
endif()
add_dependencies(${name} fake_segue_tool selvantro_helper)
# The hot-keys window against the main window's key handler.
target_link_libraries(${name} PRIVATE selvantro_settings_dialogs)
