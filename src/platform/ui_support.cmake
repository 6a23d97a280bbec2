target_sources(pel_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ui_support.cpp)
