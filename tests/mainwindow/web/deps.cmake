# The web browser is a library of its own, linked by the program and these tests only.
target_link_libraries(${name} PRIVATE selvantro_mainwindow_web)
