target_sources(pel_engine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/memory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/crc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cipher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/blockio.cpp
  ${CMAKE_CURRENT_LIST_DIR}/codes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/matcher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/encoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/decoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/entry.cpp
)
target_link_libraries(pel_engine PUBLIC pel_format)
# The coding loops are the program's hot paths.
target_compile_options(pel_engine PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O3>)
# The fuzz targets need coverage feedback from inside the engine.
if(PEL_FUZZ)
  target_compile_options(pel_engine PRIVATE -fsanitize=fuzzer-no-link)
endif()
