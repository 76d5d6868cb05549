# The stand-in main window the watchdog's tests watch and restart.
add_executable(fake_mainwindow ${CMAKE_CURRENT_SOURCE_DIR}/watchdog/fake_mainwindow.cc)
target_link_libraries(fake_mainwindow PRIVATE selvantro_foundation)
add_dependencies(${name} fake_mainwindow)
