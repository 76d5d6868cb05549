# The settings restore's end-to-end test runs the real programs.
add_dependencies(${name} selvantro selvantro_guard)
