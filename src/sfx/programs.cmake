# The converter and the stub share a few small rules.
add_library(pel_sfx STATIC
  ${CMAKE_CURRENT_LIST_DIR}/image.cpp
  ${CMAKE_CURRENT_LIST_DIR}/support.cpp
)
target_include_directories(pel_sfx PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_compile_options(pel_sfx PRIVATE ${PEL_CODE_FLAGS})

# The stub links only the platform, the engine and the archive format. It is
# linked without symbols: its image is copied into every self-extracting file.
add_executable(pelsfx ${CMAKE_CURRENT_LIST_DIR}/pelsfx.cpp)
target_link_libraries(pelsfx PRIVATE pel_sfx pel_engine pel_format pel_platform)
target_compile_options(pelsfx PRIVATE ${PEL_CODE_FLAGS})
target_link_options(pelsfx PRIVATE -s)

# The converter carries the stub's bytes, taken from the program just built.
set(PEL_SFX_IMAGE ${CMAKE_BINARY_DIR}/sfx_image.cpp)
add_custom_command(
  OUTPUT ${PEL_SFX_IMAGE}
  COMMAND ${CMAKE_COMMAND} -DIMAGE=$<TARGET_FILE:pelsfx> -DOUT=${PEL_SFX_IMAGE}
          -P ${CMAKE_CURRENT_LIST_DIR}/tools/embed_image.cmake
  DEPENDS pelsfx ${CMAKE_CURRENT_LIST_DIR}/tools/embed_image.cmake
  COMMENT "Putting the stub image into autopel"
  VERBATIM)

add_executable(autopel
  ${CMAKE_CURRENT_LIST_DIR}/autopel.cpp
  ${PEL_SFX_IMAGE}
)
target_link_libraries(autopel PRIVATE pel_sfx pel_format pel_platform)
target_compile_options(autopel PRIVATE ${PEL_CODE_FLAGS})
