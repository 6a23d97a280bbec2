# Writes the bytes of the file IMAGE as the C++ array SFX into OUT.
# Run as: cmake -DIMAGE=<stub program> -DOUT=<source file> -P embed_image.cmake
# (a script the build runs, not part of its configuration).
file(READ "${IMAGE}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
if(size EQUAL 0)
  message(FATAL_ERROR "the stub image ${IMAGE} is empty")
endif()
# Sixteen bytes a line.
string(REGEX REPLACE "([0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f])"
       "\\1\n" hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUT}.part"
     "// Made by the build from the stub program; not to be edited.\n"
     "#include \"sfx/sfx_image.h\"\n\n"
     "extern const uint8_t SFX[] = {\n${bytes}};\n"
     "extern const uint32_t SFX_SIZE = ${size};\n")
file(RENAME "${OUT}.part" "${OUT}")
