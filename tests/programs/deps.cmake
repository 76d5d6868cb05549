add_dependencies(${name} selvantro selvantro_guard)
