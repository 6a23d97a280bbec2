target_sources(pel_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/dos_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dos_find.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dos_names.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dos_paths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dostime.cpp
)
