target_sources(pel_shell PRIVATE ${CMAKE_CURRENT_LIST_DIR}/frame.cpp)
