# The instance check finds a stand-in main window (built with the watchdog's tests).
add_dependencies(${name} fake_mainwindow selvantro_guard)
