# The terminal test of the shell runs the real program.
add_dependencies(test_shell pel)
