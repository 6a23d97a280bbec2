// The stub image the converter writes in front of every archive: the bytes of
// the pelsfx program, put into the converter when it is built.
#pragma once

#include <cstdint>

extern const uint8_t SFX[];
extern const uint32_t SFX_SIZE;
