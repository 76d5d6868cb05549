# Tests whose names hold "MariaDb" (in this program, test_library and test_audio) get a
# private MariaDB server on loopback: started before them, removed after them.
# They find it through SELVANTRO_MARIADB_DIR (the port in its file "port").
set(SELVANTRO_MARIADB_SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/platform/db/mariadb_server.sh)
set(SELVANTRO_MARIADB_DIR ${CMAKE_BINARY_DIR}/mariadb-test)
add_test(NAME mariadb_server_start COMMAND bash ${SELVANTRO_MARIADB_SCRIPT} start ${SELVANTRO_MARIADB_DIR})
# Its data folder is a copy of the one kept beside the build (see the script), made once.
set_tests_properties(mariadb_server_start PROPERTIES FIXTURES_SETUP mariadb_server TIMEOUT 180
  ENVIRONMENT "SELVANTRO_BIN_DIR=${SELVANTRO_OUTPUT_DIR}")
add_test(NAME mariadb_server_stop COMMAND bash ${SELVANTRO_MARIADB_SCRIPT} remove ${SELVANTRO_MARIADB_DIR})
set_tests_properties(mariadb_server_stop PROPERTIES FIXTURES_CLEANUP mariadb_server TIMEOUT 120)

# The test lists exist only once CTest has discovered the tests, so the properties
# are set by a script that CTest includes after the discovery scripts.
set(_mariadb_props ${CMAKE_CURRENT_BINARY_DIR}/mariadb_fixture.cmake)
file(WRITE ${_mariadb_props} "
foreach(_list test_platform_db_TESTS test_library_TESTS test_audio_TESTS test_services_TESTS)
  foreach(_t IN LISTS \${_list})
    if(_t MATCHES \"MariaDb\")
      set_tests_properties(\"\${_t}\" PROPERTIES FIXTURES_REQUIRED mariadb_server
        ENVIRONMENT \"SELVANTRO_MARIADB_DIR=${SELVANTRO_MARIADB_DIR}\")
    endif()
  endforeach()
endforeach()
")
cmake_language(DEFER CALL set_property DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_mariadb_props})
