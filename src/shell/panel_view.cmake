# Drawing the panel belongs to the shell; its array sits with the catalogue.
target_sources(pel_shell PRIVATE ${CMAKE_CURRENT_LIST_DIR}/panel_view.cpp)
