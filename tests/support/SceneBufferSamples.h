#pragma once
// Reading and writing one sample of a scene buffer's window in tests: column x, row y of a band,
// the sample taken as a T; and a checksum of the window's samples.

#include "buffers/KVISceneBuffer.h"

#include <zlib.h>

#include <cstddef>
#include <cstring>

namespace quarn_test {

template <typename T>
T sampleAt(const Korvel::KVISceneBuffer& buffer, std::uint16_t band, std::uint32_t x,
           std::uint32_t y) {
    T value;
    std::memcpy(&value,
                buffer.getWindowBandData(band) +
                    (std::size_t{y} * buffer.getTotalWidth() + x) * sizeof(T),
                sizeof(T));
    return value;
}

template <typename T>
void setSample(Korvel::KVISceneBuffer& buffer, std::uint16_t band, std::uint32_t x, std::uint32_t y,
               T value) {
    std::memcpy(buffer.getWindowBandData(band) +
                    (std::size_t{y} * buffer.getTotalWidth() + x) * sizeof(T),
                &value, sizeof(T));
}

// zlib's crc32 of the first width x height samples of the window, interleaved by pixel (the bands
// of a pixel in turn), row by row.
inline unsigned long sampleCrc(const Korvel::KVISceneBuffer& buffer, std::uint32_t width,
                               std::uint32_t height) {
    uLong crc = crc32(0, nullptr, 0);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            for (std::uint16_t b = 0; b < buffer.getNumBands(); ++b) {
                const std::size_t bytes = buffer.getBytesPerSample(b);
                crc = crc32(crc,
                            buffer.getWindowBandData(b) +
                                (std::size_t{y} * buffer.getTotalWidth() + x) * bytes,
                            static_cast<uInt>(bytes));
            }
    return crc;
}

} // namespace quarn_test
