# The desktop shell's services speak D-Bus (file manager).
find_package(Qt6 REQUIRED COMPONENTS DBus)
target_link_libraries(${target} PUBLIC Qt6::DBus)
