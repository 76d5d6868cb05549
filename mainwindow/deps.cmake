# The bug-report archive (libarchive) and the bug-report endpoint, a build setting that
# stays empty until the project has a server; tests set their own at run time.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
target_link_libraries(selvantro_mainwindow PUBLIC PkgConfig::LIBARCHIVE)
set(SELVANTRO_BUGREPORT_ENDPOINT "" CACHE STRING "Base address (https) of the bug-report endpoint; empty: reports are not sent")
target_compile_definitions(selvantro_mainwindow PRIVATE SELVANTRO_BUGREPORT_ENDPOINT="${SELVANTRO_BUGREPORT_ENDPOINT}")
# The web panes: Qt WebEngine, linked by this folder and what is built above it only.
find_package(Qt6 REQUIRED COMPONENTS WebEngineWidgets)
target_link_libraries(selvantro_mainwindow PUBLIC Qt6::WebEngineWidgets)
