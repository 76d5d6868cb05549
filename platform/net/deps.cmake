# Plain HTTP(S) requests on libcurl (TLS through OpenSSL).
pkg_check_modules(NET_CURL REQUIRED IMPORTED_TARGET libcurl)
target_link_libraries(${target} PUBLIC PkgConfig::NET_CURL)
