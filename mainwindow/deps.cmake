# The bug-report archive (libarchive) and the bug-report endpoint, a build setting that
# stays empty until the project has a server; tests set their own at run time.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
target_link_libraries(selvantro_mainwindow PUBLIC PkgConfig::LIBARCHIVE)
set(SELVANTRO_BUGREPORT_ENDPOINT "" CACHE STRING "Base address (https) of the bug-report endpoint; empty: reports are not sent")
target_compile_definitions(selvantro_mainwindow PRIVATE SELVANTRO_BUGREPORT_ENDPOINT="${SELVANTRO_BUGREPORT_ENDPOINT}")
# The web browser of the web tabs (mainwindow/web): Qt WebEngine, in a library of its own
# that the program links and installs (InstallWebBrowser); the main window makes its web
# panes through that factory, so nothing else links the engine.
find_package(Qt6 REQUIRED COMPONENTS WebEngineWidgets)
selvantro_folder_library(selvantro_mainwindow_web mainwindow/web)
target_link_libraries(selvantro_mainwindow_web PUBLIC selvantro_mainwindow Qt6::WebEngineWidgets)
