#pragma once
// A generation-3 file of count grey 8-bit images of width x height pixels (2 levels, subblocks of
// 16) side by side in one row at ground resolution 1, image 1 at the left: eight landscapes
// (seeds seed to seed + 7) coded once and placed in turn.

#include "RasterFileWriter.h"
#include "RasterImageWriter.h"
#include "RasterScene.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace quarn_test {

inline Bytes imageRowFile(std::uint32_t count, std::uint32_t width, std::uint32_t height,
                          std::uint32_t seed) {
    std::vector<RasterImageCoder> tiles;
    for (std::uint32_t t = 0; t < 8; ++t) {
        RasterImage image;
        image.width = width;
        image.height = height;
        image.planes = landscape(width, height, 1, seed + t);
        image.levels = 2;
        image.subblockSize = 16;
        tiles.emplace_back(std::move(image));
    }
    std::vector<RasterPacket> packets;
    for (std::uint32_t i = 0; i < count; ++i) {
        for (RasterPacket& packet : tiles[i % 8].packets(i + 1))
            packets.push_back(std::move(packet));
        packets.push_back(placementPacket(i + 1, double(width) * i, height, 1.0, -1.0));
    }
    return rasterFile(kGen3Version, packets);
}

} // namespace quarn_test
