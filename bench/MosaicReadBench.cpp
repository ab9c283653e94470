// Whole-scene reads of multi-image raster files through the reader front, single thread, the
// file opened before the read: the milliseconds of one read into a scene buffer (one iteration;
// bench/run-mosaic-compare.sh takes the best of three runs), the peak heap the read takes beyond
// its buffer, and a crc of the samples so that builds can be compared pixel for pixel.
//
//   read/<file>/mag:<m>   each file at magnifications 1, 0.5 and 2
//
// Files written with the test-side writers (canvases of 1,000 rows or more; tall images stacked
// near one place, scattered at fractional offsets, in overlapping columns, under an opaque cover
// over the middle strips; resolutions 0.5 to 3; grey and RGB, 8 and 16 bits; generations 3 and 4,
// generation-2 images in a generation-3 file; lossless and lossy; a no-data value on image 0 of
// some), and the three files of bench/files/mosaic-speed.
//
// The written files live in QUARN_BENCH_DIR (default /tmp/quarn-bench)/mosaic-read and are
// written when missing, so that builds of other commits read the same bytes. --write-only writes
// them and exits. bench/run-mosaic-compare.sh runs this program beside a build of another commit.
//
// --swath: instead, swaths of 1,000, 10,000 and 40,000 grey images of 16 x 256 pixels side by side
// in one row, at magnifications 1 and 0.5, each duplicate of the file kept open while its read is
// (so that a read needs a descriptor for each read it keeps open; run it under `ulimit -n 256`).
// --whole: every image's read kept open from its first strip to its last, as a mosaic without
// bounds would read (the pixels a bounded read must give). --windows: no timing; every one-row
// window of the full width and every one-column window of the full height of the usual files and
// of small files of images at mixed resolutions, at several magnifications, a line each with its
// status and crc (--only=TEXT: of the files whose path holds TEXT; --list-files: their paths);
// bench/run-mosaic-compare.sh --windows compares those lines with another commit's.

#include "FdStream.h"
#include "HeapProbe.h"
#include "ImageRowFile.h"
#include "QG2ImageWriter.h"
#include "QuarnImageReader.h"
#include "RasterFileWriter.h"
#include "RasterImageWriter.h"
#include "RasterScene.h"
#include "SceneBufferSamples.h"
#include "buffers/KVISceneBuffer.h"
#include "filters/KVIMosaicFilter.h"
#include "support/KVIRef.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <random>
#include <string>
#include <vector>

using namespace Korvel;
using namespace quarn_test;

namespace {

std::string folder() {
    const char* dir = std::getenv("QUARN_BENCH_DIR");
    return std::string(dir != nullptr ? dir : "/tmp/quarn-bench") + "/mosaic-read";
}

// An image of a file: its size, ground origin (top left) and resolution, and how it is coded.
struct Placed {
    std::uint32_t width, height;
    double x, y, res;
    bool lossy = false;
    bool qg2 = false;
};

// What a file holds besides its images.
struct FileSpec {
    FileSpec(std::string n, Version v, unsigned b, bool sixteen = false, bool noData = false)
        : name(std::move(n)), version(v), bands(b), sixteenBits(sixteen), noDataOnFirst(noData) {}
    std::string name;
    Version version;
    unsigned bands;
    bool sixteenBits;
    bool noDataOnFirst;
    std::vector<Placed> images;
};

RasterImageCoder coded(const Placed& p, const FileSpec& f, std::uint32_t seed) {
    RasterImage image;
    image.width = p.width;
    image.height = p.height;
    const std::int32_t top = f.sixteenBits ? 65535 : 255;
    image.planes = landscape(p.width, p.height, f.bands, seed, 0, top);
    image.dataType = f.sixteenBits ? 7 : 5;
    image.sampleMax = top;
    image.colorSpace = f.bands == 3 ? 10 : 1;
    image.levels = 4;
    image.subblockSize = 64;
    image.colorTransform = f.bands == 3 && !p.lossy ? 10 : 1;
    image.droppedPlanes = p.lossy ? 3 : 0;
    return RasterImageCoder(std::move(image));
}

// A generation-2 image of the landscape, placed by its own metadata.
Bytes qg2(const Placed& p, const FileSpec& f, std::uint32_t seed) {
    QG2ImageSpec s;
    s.levels = 3;
    for (const std::vector<std::int32_t>& band : landscape(p.width, p.height, f.bands, seed)) {
        s.bands.push_back({p.width, p.height, std::vector<double>(band.begin(), band.end())});
        s.steps.push_back(p.lossy ? 4.0f : 1.0f);
    }
    s.geo = std::array<double, 4>{p.x, p.y, p.res, -p.res};
    return writeQG2Image(s).file.bytes;
}

Bytes fileOf(const FileSpec& f) {
    std::vector<RasterPacket> packets;
    for (std::uint32_t i = 0; i < f.images.size(); ++i) {
        const Placed& p = f.images[i];
        if (p.qg2) {
            packets.push_back(qg2Packet(i + 1, qg2(p, f, 50 + i)));
            continue;
        }
        for (RasterPacket& packet : coded(p, f, 50 + i).packets(i + 1))
            packets.push_back(std::move(packet));
        ExtrasRecord extras;
        extras.presence = i == 0 && f.noDataOnFirst ? 5 : 1;
        extras.geo = {p.x, p.y, 0.0, 0.0, p.res, -p.res};
        extras.noData.kind = f.sixteenBits ? 7 : 5;
        extras.noData.samples.assign(f.bands, 7);
        packets.push_back(metadataPacket(3, 0, i + 1, extrasPayload(extras)));
    }
    return rasterFile(f.version, packets);
}

double pick(std::mt19937& random, std::initializer_list<double> values) {
    return *(values.begin() + random() % values.size());
}

std::vector<FileSpec> writtenFiles() {
    std::vector<FileSpec> files;
    std::mt19937 random(39);
    const auto jitter = [&](double range) {
        return std::uniform_real_distribution<double>(0.0, range)(random);
    };
    {
        // Tall images stacked near one place, of several resolutions (the finest 0.75).
        FileSpec f("stacked-grey8-g3", kGen3Version, 1);
        for (int i = 0; i < 15; ++i) {
            const double res = pick(random, {0.75, 1, 1, 1.25, 2, 3});
            f.images.push_back({std::uint32_t(90 + random() % 60),
                                std::uint32_t((700 + random() % 300) / res), jitter(8),
                                1000 - jitter(8), res, i % 4 == 3});
        }
        files.push_back(f);
    }
    {
        // RGB 16-bit images stacked, some at half the resolution, image 0 with no-data.
        FileSpec f("stacked-rgb16-g4", kGen4Version, 3, true, true);
        for (int i = 0; i < 8; ++i) {
            const double res = i % 3 == 1 ? 2.0 : 1.0;
            f.images.push_back({std::uint32_t(200 / res), std::uint32_t(1100 / res), jitter(5),
                                1100 - jitter(5), res, i % 2 == 1});
        }
        files.push_back(f);
    }
    {
        // 60 images scattered at fractional offsets, resolutions 0.5 to 3 (the canvas at 0.5).
        FileSpec f("scattered-60-grey8-g3", kGen3Version, 1);
        for (int i = 0; i < 60; ++i) {
            const double res = pick(random, {0.5, 1, 1.5, 2, 3});
            f.images.push_back({std::uint32_t(20 + random() % 120 / res),
                                std::uint32_t(30 + random() % 200 / res), jitter(400),
                                600 - jitter(300), res, i % 5 == 4});
        }
        files.push_back(f);
    }
    {
        // Four overlapping columns of five images each, RGB.
        FileSpec f("columns-rgb8-g4", kGen4Version, 3);
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 5; ++r)
                f.images.push_back({150, 260, c * 130.5 + jitter(1), 1250 - r * 248.25 - jitter(1),
                                    c == 2 && r == 1 ? 2.0 : 1.0, (c + r) % 3 == 2});
        files.push_back(f);
    }
    {
        // 24 images stacked in one column, an opaque image as wide as the canvas over its middle
        // strips on top of them all.
        FileSpec f("covered-rgb8-g3", kGen3Version, 3);
        for (int i = 0; i < 24; ++i)
            f.images.push_back({std::uint32_t(240 + random() % 60),
                                std::uint32_t(900 + random() % 300), jitter(40), 1200 - jitter(40),
                                1.0, i % 3 == 0});
        f.images.push_back({180, 200, 0, 800, 2.0});
        files.push_back(f);
    }
    {
        // Generation-2 and coded images stacked in one generation-3 file, two resolutions.
        FileSpec f("gen2-and-coded-grey8-g3", kGen3Version, 1);
        for (int i = 0; i < 12; ++i) {
            const double res = i % 4 == 2 ? 2.0 : 1.0;
            f.images.push_back({std::uint32_t(160 / res), std::uint32_t(1100 / res), jitter(6),
                                1100 - jitter(6), res, i % 3 == 1, i % 2 == 0});
        }
        files.push_back(f);
    }
    return files;
}

// A swath of n grey images of 16 x 256 pixels side by side in one row.
std::string swathPath(std::uint32_t n) {
    return folder() + "/swath-" + std::to_string(n) + ".qg3";
}

// Small files of images at mixed resolutions (0.5 to 3) and fractional offsets, for the window
// sweep: their edges fall anywhere within a row or column at any magnification.
std::vector<FileSpec> sweepFiles() {
    std::vector<FileSpec> files;
    std::mt19937 random(44);
    const auto uniform = [&](double range) {
        return std::uniform_real_distribution<double>(0.0, range)(random);
    };
    for (int n = 0; n < 24; ++n) {
        FileSpec f("sweep-" + std::to_string(n) + (n % 3 == 2 ? "-rgb8-g4" : "-grey8-g3"),
                   n % 3 == 2 ? kGen4Version : kGen3Version, n % 3 == 2 ? 3 : 1);
        const int count = 3 + int(random() % 9);
        for (int i = 0; i < count; ++i) {
            const double res = pick(random, {0.5, 0.75, 1, 1.25, 1.5, 2, 3});
            f.images.push_back({std::uint32_t(8 + random() % std::uint32_t(140 / res)),
                                std::uint32_t(8 + random() % std::uint32_t(140 / res)),
                                uniform(120), 300 - uniform(120), res, i % 4 == 3});
        }
        files.push_back(f);
    }
    return files;
}

std::string pathOf(const FileSpec& f) {
    return folder() + "/" + f.name + ".qg" + (f.version == kGen4Version ? "4" : "3");
}

std::vector<std::string> paths() {
    std::vector<std::string> out;
    for (const FileSpec& f : writtenFiles())
        out.push_back(pathOf(f));
    for (const char* name :
         {"stacked-tall-mixed-res.qg3", "many-images-res-0.5-to-3.qg4", "stacked-at-origin.qg3"})
        out.push_back(std::string(QUARN_MOSAIC_SPEED_FILES) + "/" + name);
    return out;
}

void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) std::fprintf(stderr, "cannot write %s\n", path.c_str());
}

constexpr std::uint32_t kSwathImages[] = {1000, 10000, 40000};

enum class Mode { usual, swath, windows };

void writeMissing(Mode mode) {
    std::filesystem::create_directories(folder());
    if (mode == Mode::swath) {
        for (const std::uint32_t n : kSwathImages)
            if (!std::filesystem::exists(swathPath(n)))
                writeFile(swathPath(n), imageRowFile(n, 16, 256, 70));
    } else {
        std::vector<FileSpec> files = writtenFiles();
        if (mode == Mode::windows)
            for (FileSpec& f : sweepFiles())
                files.push_back(std::move(f));
        for (const FileSpec& f : files)
            if (!std::filesystem::exists(pathOf(f))) writeFile(pathOf(f), fileOf(f));
    }
    malloc_trim(0);
}

// Every one-row window of the full width and every one-column window of the full height of the
// file at mag, read in turn through one reader, and the whole scene: a line per read with its
// status and the crc of its samples, so that builds can be compared window by window.
void sweepWindows(const std::string& path, double mag) {
    FdStream stream(path);
    const KVIRef<QuarnImageReader> reader(QuarnImageReader::create());
    KVStatus status = stream.open();
    if (status == KV_OK) status = reader->initialize(&stream, nullptr, 1, 3);
    std::uint32_t width = 0, height = 0;
    if (status == KV_OK) status = reader->getDimsAtMag(mag, width, height);
    const std::string name = std::filesystem::path(path).filename().string();
    if (status != KV_OK) {
        std::printf("%s %g open %d\n", name.c_str(), mag, int(status));
        return;
    }
    const auto readOne = [&](const char* kind, std::uint32_t at, const KVIScene& scene) {
        const auto w = static_cast<std::uint32_t>(scene.getNumCols());
        const auto h = static_cast<std::uint32_t>(scene.getNumRows());
        KVISceneBuffer buffer(reader->getPixelProps(), w, h, nullptr);
        const KVStatus read = reader->read(scene, buffer);
        std::printf("%s %g %s %u %d %lu\n", name.c_str(), mag, kind, at, int(read),
                    read == KV_OK ? sampleCrc(buffer, w, h) : 0ul);
    };
    readOne("whole", 0, KVIScene(0, 0, width, height, mag));
    for (std::uint32_t row = 0; row < height; ++row)
        readOne("row", row, KVIScene(0, row, width, 1, mag));
    for (std::uint32_t col = 0; col < width; ++col)
        readOne("col", col, KVIScene(col, 0, 1, height, mag));
}

// Samples the heap at reads of the file, through any of its duplicates (the decoders read plane
// data while their state is alive), and after every strip, while watching: at most once a
// millisecond, since taking the heap's measure walks its free lists, which thousands of open reads
// make long.
struct HeapWatch : KVIProgressDelegate {
    KVStatus reportProgress(float) override {
        sample();
        return KV_OK;
    }
    void sample() {
        if (!watching) return;
        const auto now = std::chrono::steady_clock::now();
        if (now < next) return;
        peak = std::max(peak, heapInUse());
        next = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
    }
    bool watching = false;
    std::uint64_t peak = 0;
    std::chrono::steady_clock::time_point next{};
};

class WatchedStream : public quarn_test::FdStream {
public:
    WatchedStream(const std::string& path, HeapWatch& watch)
        : FdStream(path), path_(path), watch_(watch) {}
    std::uint32_t read(std::uint8_t* buffer, std::uint32_t count) override {
        watch_.sample();
        return FdStream::read(buffer, count);
    }
    KVIOStreamInf* duplicate() override { return new WatchedStream(path_, watch_); }

private:
    std::string path_;
    HeapWatch& watch_;
};

// Reads the file whole at mag, timed; then once more with the heap watched. whole: every image's
// read kept open from its first strip to its last (the reference a bounded read is held to);
// streamUsage: the reader's (3 opens the file around each access, 2 keeps each duplicate open).
void readWhole(benchmark::State& state, const std::string& path, double mag, bool whole,
               std::uint32_t streamUsage) {
    HeapWatch watch;
    WatchedStream stream(path, watch);
    const KVIRef<QuarnImageReader> reader(QuarnImageReader::create());
    KVStatus status = stream.open();
    if (status == KV_OK) status = reader->initialize(&stream, nullptr, 1, streamUsage);
    std::uint32_t width = 0, height = 0;
    if (status == KV_OK) status = reader->getDimsAtMag(mag, width, height);
    if (status != KV_OK) {
        state.SkipWithError(("status " + std::to_string(status)).c_str());
        return;
    }
    if (whole) reader->getMosaic()->setReadImagesWhole(true);
    const KVIScene scene(0, 0, width, height, mag);
    KVISceneBuffer buffer(reader->getPixelProps(), width, height, nullptr);
    for (auto _ : state) {
        status = reader->read(scene, buffer);
        benchmark::DoNotOptimize(buffer.getWindowBandData(0)[0]);
    }
    malloc_trim(0);
    reader->setProgressDelegate(&watch);
    const std::uint64_t before = heapInUse();
    watch.peak = before;
    watch.watching = true;
    const KVStatus watched = reader->read(scene, buffer);
    watch.watching = false;
    reader->setProgressDelegate(nullptr);
    if (status != KV_OK || watched != status) {
        state.SkipWithError(("read status " + std::to_string(status)).c_str());
        return;
    }
    state.counters["heap_MB"] = double(watch.peak - before) / (1 << 20);
    state.counters["crc"] = double(sampleCrc(buffer, width, height));
    state.counters["rows"] = height;
}

void registerRead(const std::string& path, double mag, bool whole, std::uint32_t streamUsage) {
    const std::string name = std::string(whole ? "whole/" : "read/") +
                             std::filesystem::path(path).stem().string() + "/mag:" +
                             (mag == 0.5   ? "0.5"
                              : mag == 1.0 ? "1"
                                           : "2");
    benchmark::RegisterBenchmark(
        name.c_str(), [=](benchmark::State& s) { readWhole(s, path, mag, whole, streamUsage); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
}

} // namespace

int main(int argc, char** argv) {
    // --swath: the swaths instead of the usual files; --whole: every image read whole;
    // --windows: no timing, the window sweep of the usual files and the sweep files, printed;
    // --only=TEXT: of the files whose path holds TEXT.
    Mode mode = Mode::usual;
    bool whole = false;
    std::string only;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--swath") == 0)
            mode = Mode::swath;
        else if (std::strcmp(argv[i], "--windows") == 0)
            mode = Mode::windows;
        else if (std::strncmp(argv[i], "--only=", 7) == 0)
            only = argv[i] + 7;
        else if (std::strcmp(argv[i], "--whole") == 0)
            whole = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    writeMissing(mode);
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--write-only") == 0) return 0;
    if (mode == Mode::windows) {
        std::vector<std::string> files = paths();
        for (const FileSpec& f : sweepFiles())
            files.push_back(pathOf(f));
        for (int i = 1; i < argc; ++i)
            if (std::strcmp(argv[i], "--list-files") == 0) {
                for (const std::string& path : files)
                    std::printf("%s\n", path.c_str());
                return 0;
            }
        for (const std::string& path : files)
            if (path.find(only) != std::string::npos)
                for (const double mag : {0.75, 1.3, 0.37, 1.0, 0.5, 2.0, 0.9})
                    sweepWindows(path, mag);
        return 0;
    }
    if (mode == Mode::swath) {
        for (const std::uint32_t n : kSwathImages)
            for (const double mag : {1.0, 0.5})
                registerRead(swathPath(n), mag, whole, 2);
    } else {
        for (const std::string& path : paths())
            for (const double mag : {1.0, 0.5, 2.0})
                registerRead(path, mag, whole, 3);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
