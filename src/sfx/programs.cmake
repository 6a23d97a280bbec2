# The stub links only the platform, the engine and the archive format.
add_executable(pelsfx ${CMAKE_CURRENT_LIST_DIR}/pelsfx.cpp)
target_link_libraries(pelsfx PRIVATE pel_engine pel_format pel_platform)
target_compile_options(pelsfx PRIVATE ${PEL_CODE_FLAGS})

add_executable(autopel ${CMAKE_CURRENT_LIST_DIR}/autopel.cpp)
target_link_libraries(autopel PRIVATE pel_format pel_platform)
target_compile_options(autopel PRIVATE ${PEL_CODE_FLAGS})
add_dependencies(autopel pelsfx)
