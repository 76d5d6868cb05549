# Power-off and reboot ask systemd-logind over D-Bus.
find_package(Qt6 REQUIRED COMPONENTS DBus)
target_link_libraries(selvantro_foundation PUBLIC Qt6::DBus)
# The program's version, as the Windows version resource would hold it.
target_compile_definitions(selvantro_foundation PRIVATE SELVANTRO_VERSION="${PROJECT_VERSION}")
# User passwords are kept as PBKDF2 hashes (libcrypto).
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
target_link_libraries(selvantro_foundation PUBLIC OpenSSL::Crypto)
