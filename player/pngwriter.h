// The PNG writer library (libpngwriter.so): one C function.
//
// Writes `width` x `height` pixels (32-bit words, red in the low byte: bytes R, G, B, A in
// memory; rows from the top) as an 8-bit RGBA PNG file. The file is written completely or
// not at all (a temporary file renamed over the target). Returns 0 on success.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

__attribute__((visibility("default"))) int writePngWriter(const char* fileName, const uint32_t* pixels, int width,
                                                          int height);

#ifdef __cplusplus
}
#endif
