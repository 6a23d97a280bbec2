target_sources(pel_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/questions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/log.cpp
)
