# The panel array sits with the catalogue; its drawing belongs to the shell.
target_sources(pel_catalogue PRIVATE ${CMAKE_CURRENT_LIST_DIR}/panel.cpp)
