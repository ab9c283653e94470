// What a read says it holds between strips (what bounds the reads a mosaic keeps open) against
// what the heap holds then: coded and generation-2 images of several widths, band counts, levels
// and subblock sizes, read from a file strip by strip at full and half size.

#include "FdStream.h"
#include "HeapProbe.h"
#include "ImageRowFile.h"
#include "QG2ImageWriter.h"
#include "QuarnImageReader.h"
#include "RasterFileWriter.h"
#include "RasterImageWriter.h"
#include "RasterScene.h"
#include "buffers/KVISceneBuffer.h"
#include "support/KVIRef.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Korvel;
using namespace quarn_test;

namespace {

// After every strip: the heap grown since the read began, and what the read says it holds.
struct StripProbe : KVIProgressDelegate {
    KVStatus reportProgress(float) override {
        held.emplace_back(heapInUse() - before, reader->getReadMemory());
        return KV_OK;
    }
    const KVIImageStage* reader = nullptr;
    std::uint64_t before = 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> held;
};

// The file read whole at magnifications 1 and 0.5, each by a reader of its own (so that what the
// read reads through, the image's tables and readers, is made during it): after each strip the
// read counts all but an eighth of what the heap has grown by and no more, give or take slack for
// what any read holds besides (the reader's and streams' own objects); nothing once it has ended.
void expectCounted(const Bytes& file, const std::string& name,
                   std::uint64_t slack = std::uint64_t{128} << 10) {
    const std::string path = writeTemporaryFile(file, "/tmp/quarn-read-memory-XXXXXX");
    ASSERT_FALSE(path.empty());
    for (const double mag : {1.0, 0.5}) {
        SCOPED_TRACE(name + " at magnification " + std::to_string(mag));
        FdStream stream(path);
        const KVIRef<QuarnImageReader> reader(QuarnImageReader::create());
        ASSERT_EQ(stream.open(), KV_OK);
        ASSERT_EQ(reader->initialize(&stream, nullptr, 1, 2), KV_OK);
        std::uint32_t w = 0, h = 0;
        ASSERT_EQ(reader->getDimsAtMag(mag, w, h), KV_OK);
        KVISceneBuffer buffer(reader->getPixelProps(), w, h, nullptr);
        StripProbe probe;
        probe.reader = reader.get();
        reader->setProgressDelegate(&probe);
        probe.before = heapInUse();
        ASSERT_EQ(reader->read(KVIScene(0, 0, w, h, mag), buffer), KV_OK);
        reader->setProgressDelegate(nullptr);
        ASSERT_FALSE(probe.held.empty());
        for (const auto& [grown, counted] : probe.held) {
            EXPECT_LE(counted, grown + (16u << 10));
            EXPECT_LE(grown, counted + counted / 8 + slack);
        }
        EXPECT_EQ(reader->getReadMemory(), 0u);
    }
    ::unlink(path.c_str());
}

TEST(ReadMemory, AReadCountsMostOfWhatItHoldsAndNoMore) {
    for (const std::uint32_t width : {40u, 700u})
        for (const unsigned bands : {1u, 12u})
            for (const std::uint8_t levels : {1, 4})
                for (const std::uint16_t subblock : {16, 64}) {
                    RasterImage image;
                    image.width = width;
                    image.height = 200;
                    image.planes = landscape(width, 200, bands, width + bands);
                    image.colorSpace = bands == 1 ? 1 : 5;
                    image.levels = levels;
                    image.subblockSize = subblock;
                    expectCounted(
                        rasterFile(kGen3Version, RasterImageCoder(std::move(image)).packets(1)),
                        "coded " + std::to_string(width) + " x " + std::to_string(bands) +
                            " bands, " + std::to_string(levels) + " levels, subblocks of " +
                            std::to_string(subblock));
                }
    for (const std::uint32_t width : {40u, 700u})
        for (const unsigned bands : {1u, 3u}) {
            QG2ImageSpec s;
            s.levels = 3;
            for (const std::vector<std::int32_t>& band : landscape(width, 300, bands, width))
                s.bands.push_back({width, 300, std::vector<double>(band.begin(), band.end())});
            s.steps.assign(bands, 1.0f);
            expectCounted(writeQG2Image(s).file.bytes, "generation 2 " + std::to_string(width) +
                                                           " x " + std::to_string(bands) +
                                                           " bands");
        }
}

// Many small images side by side, more than the reads a mosaic keeps open: what those reads hold
// (tables, readers, the objects of their chains) outweighs their decoding state, and is counted
// too, with no slack beyond a few KB.
TEST(ReadMemory, AMosaicOfManySmallImagesCountsWhatItsOpenReadsHold) {
    for (const std::uint32_t count : {40u, 130u})
        expectCounted(imageRowFile(count, 16, 240, 3),
                      std::to_string(count) + " images side by side", 64u << 10);
}

} // namespace
