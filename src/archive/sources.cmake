target_sources(pel_format PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/format.cpp
)
target_sources(pel_catalogue PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/catalogue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/listing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/masks.cpp
)
