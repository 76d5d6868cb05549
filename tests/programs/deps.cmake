add_dependencies(${name} selvantro selvantro_guard)
# The remote-control run drives the program with the services tests' raw client too.
if(name STREQUAL "test_programs")
  target_sources(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/services/remote_client.cpp)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/services)
endif()
