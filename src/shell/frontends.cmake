target_sources(pel_shell PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/frontends.cpp
  ${CMAKE_CURRENT_LIST_DIR}/help.cpp
)
