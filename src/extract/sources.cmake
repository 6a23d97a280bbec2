target_sources(pel_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/progress.cpp
  ${CMAKE_CURRENT_LIST_DIR}/questions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/log.cpp
)
# The status lines read the engine's byte counters.
target_link_libraries(pel_ui PUBLIC pel_engine)
