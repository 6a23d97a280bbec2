# The converter's and the stub's rules, and the programs the CLI cases run.
target_link_libraries(test_${name} PRIVATE pel_sfx)
add_dependencies(test_${name} pel autopel pelsfx)
