# Printing of the schedule page.
find_package(Qt6 REQUIRED COMPONENTS PrintSupport)
target_link_libraries(selvantro_scheduler PUBLIC Qt6::PrintSupport)
