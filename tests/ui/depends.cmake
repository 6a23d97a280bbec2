# The test-only program the terminal tests of the dialogs run.
add_executable(ui_demo ${dir}/tools/ui_demo.cpp)
target_link_libraries(ui_demo PRIVATE pel_ui)
target_compile_options(ui_demo PRIVATE ${PEL_CODE_FLAGS})
add_dependencies(test_ui ui_demo)
target_compile_definitions(test_ui PRIVATE UI_DEMO="$<TARGET_FILE:ui_demo>")
