// Files of many images stacked at one place, each declaring many bands, read through the reader
// front as one mosaic: the reads kept open hold no more than the mosaic's limit, however many
// images lie under the scene (with a limit of 0, the state of one image at a time); within it each
// image is read once; images hidden under one that covers a strip are not decoded. And a row of
// more images than the reads a mosaic keeps open, each holding a descriptor while open, read
// within fewer descriptors than images.

#include "FdStream.h"
#include "HeapProbe.h"
#include "HostileRasterFiles.h"
#include "ImageRowFile.h"
#include "RasterRead.h"
#include "filters/KVIMosaicFilter.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Korvel;
using namespace quarn_test;

namespace {

// Samples the heap at every read of the file: the decoders read plane data while their state
// is alive.
class WatchedStream : public VectorStream {
public:
    using VectorStream::VectorStream;
    std::uint32_t read(std::uint8_t* buffer, std::uint32_t count) override {
        peak = std::max(peak, heapInUse());
        ++reads;
        return VectorStream::read(buffer, count);
    }
    std::uint64_t peak = 0;
    std::uint64_t reads = 0;
};

struct StackedRead {
    SceneSamples samples;
    std::uint64_t peakGrowth = 0;
    std::uint64_t reads = 0;
};

// limit: the mosaic's open-read limit; whole: every image read in one read, hidden or not.
StackedRead readStacked(std::uint32_t count, bool alpha, const KVIScene& scene,
                        std::uint64_t limit = KVIMosaicFilter::kOpenReadLimit, bool whole = false) {
    WatchedStream stream(stackedImagesFile(count, 100, 80, alpha), false);
    const KVIRef<QuarnImageReader> reader(QuarnImageReader::create());
    EXPECT_EQ(reader->initialize(&stream, nullptr, 1, 3), KV_OK);
    reader->getMosaic()->setOpenReadLimit(limit);
    reader->getMosaic()->setReadImagesWhole(whole);
    StackedRead result;
    const std::uint64_t before = heapInUse();
    stream.peak = before;
    const std::uint64_t readsBefore = stream.reads;
    result.samples = readScene(*reader, scene);
    result.peakGrowth = stream.peak - before;
    result.reads = stream.reads - readsBefore;
    return result;
}

} // namespace

TEST(StackedImages, AReadHoldsItsLimitReadsEachImageOnceWithinItAndSkipsHiddenOnes) {
    // 80 x 80 images in strips of 64: a pixel, a row across the strip boundary, the whole image.
    for (const KVIScene& scene :
         {KVIScene(3, 4, 1, 1, 1.0), KVIScene(0, 60, 80, 8, 1.0), KVIScene(0, 0, 80, 80, 1.0)}) {
        for (bool alpha : {false, true}) {
            SCOPED_TRACE(::testing::Message() << (alpha ? "alpha, " : "") << "scene at "
                                              << scene.getY() << ", " << scene.getHeight());
            const StackedRead few = readStacked(2, alpha, scene, 0);
            const StackedRead many = readStacked(12, alpha, scene, 0);
            ASSERT_EQ(few.samples.status, KV_OK);
            ASSERT_EQ(many.samples.status, KV_OK);
            // Every coefficient is zero: so is every colour sample, whichever image shows (an
            // alpha of 0 shows the background, whose colour is 0 too).
            const std::size_t colorBands = many.samples.bands.size() - (alpha ? 1 : 0);
            for (std::size_t b = 0; b < colorBands; ++b)
                for (double v : many.samples.bands[b])
                    ASSERT_EQ(v, 0.0);
            // Opaque images: only the top one is decoded, whatever lies beneath it. Images with
            // alpha all show: each is decoded, one after another.
            if (!alpha)
                EXPECT_EQ(many.reads, few.reads);
            else
                EXPECT_GT(many.reads, few.reads);
            // With nothing kept open between strips, 10 images more cost less than one image's
            // decoding state more.
            EXPECT_LT(many.peakGrowth, few.peakGrowth + few.peakGrowth / 2 + (256u << 10));
            // Within the limit every read stays open from its first strip to its last: the file
            // is read as often as when every image is read whole (less where hidden images are
            // passed over); an image read again at each strip reads it more often.
            const StackedRead open = readStacked(12, alpha, scene);
            const StackedRead whole = readStacked(12, alpha, scene, 0, true);
            EXPECT_EQ(open.samples.bands, many.samples.bands);
            EXPECT_EQ(open.samples.bands, whole.samples.bands);
            EXPECT_LE(open.reads, whole.reads);
            if (alpha) {
                EXPECT_EQ(open.reads, whole.reads);
                if (scene.getHeight() > 64) {
                    EXPECT_GT(many.reads, whole.reads);
                }
            }
        }
    }
}

TEST(StackedImages, MoreImagesSideBySideThanOpenReadsReadWithinFewerDescriptors) {
    // 250 images of 16 x 128 in one row.
    constexpr std::uint32_t kImages = 250;
    const std::string path =
        writeTemporaryFile(imageRowFile(kImages, 16, 128, 90), "/tmp/quarn-side-by-side-XXXXXX");
    ASSERT_FALSE(path.empty());
    static_assert(kImages > KVIMosaicFilter::kOpenReadCount + 100);

    // The file opened from disk with its stream kept open: each open read holds a duplicate.
    const auto readAt = [&](double mag, bool whole) {
        FdStream stream(path);
        const KVIRef<QuarnImageReader> reader(QuarnImageReader::create());
        SceneSamples samples;
        samples.status = stream.open();
        if (samples.status == KV_OK) samples.status = reader->initialize(&stream, nullptr, 1, 2);
        if (samples.status != KV_OK) return samples;
        reader->getMosaic()->setReadImagesWhole(whole);
        return readScene(*reader, KVIScene(0, 0, 16 * kImages * mag, 128 * mag, mag));
    };
    for (const double mag : {1.0, 0.5}) {
        SCOPED_TRACE(::testing::Message() << "magnification " << mag);
        // Every image's read open at once, with a descriptor each.
        const SceneSamples whole = readAt(mag, true);
        ASSERT_EQ(whole.status, KV_OK);
        // The mosaic's own read, in a child process that has fewer descriptors than images.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const rlimit few{KVIMosaicFilter::kOpenReadCount + 40,
                             KVIMosaicFilter::kOpenReadCount + 40};
            if (setrlimit(RLIMIT_NOFILE, &few) != 0) _exit(3);
            const SceneSamples bounded = readAt(mag, false);
            _exit(bounded.status != KV_OK ? 1 : bounded.bands != whole.bands ? 2 : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the read failed; 2: other pixels";
    }
    ::unlink(path.c_str());
}
