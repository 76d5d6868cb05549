# The tag front end loads the tag library (companions/taglib) at run time, so the
# library is built with everything that links the front end.
target_link_libraries(selvantro_library PUBLIC ${CMAKE_DL_LIBS})
add_dependencies(selvantro_library selvantro_taglib)
