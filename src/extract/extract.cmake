target_sources(pel_drivers PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/extract.cpp
  ${CMAKE_CURRENT_LIST_DIR}/volumes.cpp
)
