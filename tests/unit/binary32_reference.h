// The processor's own 32-bit floating point and the C library's printf, as
// the reference that the integer binary32 of the platform is held to.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"

inline float float_of(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline uint32_t bits_of(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The share of one track as the writer figured it in floating point:
// divided and multiplied in double precision, then stored as a float.
inline float hardware_share(uint32_t sectors_per_track, uint32_t total_sectors) {
    return (float)((double)sectors_per_track / (double)total_sectors * 100.0);
}

inline std::string hardware_fixed(float value, int decimals) {
    char text[BINARY32_TEXT_SIZE + 8];
    std::snprintf(text, sizeof text, "%.*f", decimals, (double)value);
    return text;
}

inline std::string binary32_fixed(uint32_t bits, int decimals) {
    char text[BINARY32_TEXT_SIZE];
    binary32_fixed_text(Binary32{bits}, decimals, text, sizeof text);
    return text;
}
