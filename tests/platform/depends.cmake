# The terminal probe that the tmux tests run inside a tmux pane.
add_executable(term_probe ${dir}/tools/term_probe.cpp)
target_link_libraries(term_probe PRIVATE pel_platform)
target_compile_options(term_probe PRIVATE -fno-exceptions -fno-rtti)
add_dependencies(test_${name} term_probe)
target_compile_definitions(test_${name} PRIVATE TERM_PROBE_PATH="$<TARGET_FILE:term_probe>")
