/*
 * QG2ImageReader reads a QG2 raster through a KVIOStreamInf. initialize walks the file header once
 * to find the metadata offset and the stream's length. It reads classical metadata when a 0xFFD1
 * marker sits at that offset, then reads the subbands and keeps the resulting QG2FileDBInfo in
 * dbInfo_, which describe turns into dimensions, a colour space, pixel info and file metadata.
 * Decoding goes through one QG2Decoder, made on first use: decodeBegin, then decodeStrip for each
 * strip, then decodeEnd. Most queries answer zero or KV_FAILURE while dbInfo_ is empty.
 */
#include "QG2ImageReader.h"

#include "QuarnRasterStatus.h"
#include "metadata/KVIMetadataAccessor.h"
#include "metadata/KVIMetadataClassicalReader.h"
#include "metadata/KVIMetadataDatabase.h"
#include "metadata/KVIMetadataTag.h"
#include "model/KVIColorSpace.h"
#include "qg2/QG2Decoder.h"
#include "qg2/QG2FileDBInfo.h"
#include "streams/KVIOStreamUtils.h"
#include "support/KVBigEndian.h"
#include "support/KVMagnification.h"
#include "support/KVStatusGuard.h"

#include <algorithm>
#include <limits>
#include <new>

namespace Korvel {

QG2ImageReader* QG2ImageReader::create() {
    // Null when memory runs out, instead of throwing.
    return new (std::nothrow) QG2ImageReader();
}

QG2ImageReader::QG2ImageReader() = default;

QG2ImageReader::~QG2ImageReader() {
    // The decoder was built with dbInfo_.get(), so it goes before the info it points into.
    decoder_.reset();
    dbInfo_.reset();
    if (ownsStream_) closeAndDelete(stream_);
}

KVStatus QG2ImageReader::initialize(KVIOStreamInf* stream, KVIOStreamInf* worldFile,
                                    std::uint32_t memoryUsage, std::uint32_t streamUsage) {
    // A null stream is refused before stream_ is touched.
    if (stream == nullptr) return KV_BAD_ARGUMENT;
    return kvGuard([&] {
        stream_ = stream;
        KV_RETURN_IF_FAILED(init(false));
        // Stored before readHeaderAndMetadata, which builds the QG2FileDBInfo from streamUsage_
        // and memoryUsage_.
        memoryUsage_ = memoryUsage;
        streamUsage_ = streamUsage;
        std::int64_t fileSize = 0;
        KV_RETURN_IF_FAILED(readHeaderAndMetadata(fileSize));
        return describe(fileSize, worldFile);
    });
}

KVStatus QG2ImageReader::readHeaderAndMetadata(std::int64_t& fileSize) {
    // Whether or not it was opened here, every path below closes the stream again before the
    // subbands are read.
    if (!stream_->isOpen())
        if (const KVStatus status = stream_->open(); status != KV_OK) return status;
    // The header is walked once, here: it gives the metadata offset and the stream's length. A
    // header that cannot be walked has no metadata here; reading it again below reports what is
    // wrong with it, with the statuses that reading it reports.
    std::unique_ptr<QG2FileDBInfo> info(
        new (std::nothrow) QG2FileDBInfo(stream_, true, streamUsage_ == QRN_STREAM_KEEP_OPEN,
                                         memoryUsage_ == QRN_MEMORY_FULL_SHARED));
    if (!info) {
        stream_->close();
        return KV_OUT_OF_MEMORY;
    }
    KVStatus header = KV_FAILURE;
    KVStatus status = readMetadata(*info, header);
    // With a good header the length comes from the header walk; with a bad one it is asked of the
    // stream, and the header is read again below to report its fault.
    if (status == KV_OK && header == KV_OK) {
        fileSize = static_cast<std::int64_t>(info->getStreamLength());
    } else if (status == KV_OK) {
        status = getStreamSize(stream_, fileSize);
    }
    if (status != KV_OK) {
        stream_->close();
        return status;
    }
    // A failing close is returned as well, and the info is dropped.
    if ((status = stream_->close()) != KV_OK) return status;

    // The image is dithered unless its metadata says otherwise.
    dither_ = !getMetadata().has(KVI_TAG_IMAGE_NO_DITHER);
    // The dither choice reaches the info before the subbands are read.
    info->setDither(dither_);
    // kvGuard maps exceptions to KV_QRN_UNEXPECTED_EXCEPTION; the outer catch covers anything that
    // still escapes.
    try {
        status =
            kvGuard([&] { return header == KV_OK ? info->readSubbands() : info->readHeader(); },
                    KV_QRN_UNEXPECTED_EXCEPTION);
    } catch (...) {
        status = KV_QRN_UNEXPECTED_EXCEPTION;
    }
    // dbInfo_ is set only on success, so after a failure the queries below see no image.
    if (status == KV_OK) dbInfo_ = std::move(info);
    return status;
}

KVStatus QG2ImageReader::readMetadata(QG2FileDBInfo& info, KVStatus& header) {
    header = KV_FAILURE;
    // header stays KV_FAILURE, so the caller treats the header as unread.
    if (stream_->seek(0, KVIO_SEEK_SET) != KV_OK) return KV_QRN_METADATA_UNUSABLE;
    header = info.readFileHeader();
    // Offset 0, from a failed header or a header that names no metadata, means no metadata and is
    // no error.
    const std::uint32_t offset = header == KV_OK ? info.getMetadataOffset() : 0;
    if (offset == 0) return KV_OK;
    std::uint16_t marker = 0;
    if (stream_->seek(offset, KVIO_SEEK_SET) != KV_OK || !readBE(stream_, marker))
        return KV_QRN_METADATA_UNUSABLE;
    // Any other marker means no classical metadata block; it is skipped, not refused.
    if (marker != 0xFFD1) return KV_OK;
    KVIMetadataDatabase* metadata = metadataForUpdate();
    if (metadata == nullptr) return KV_OUT_OF_MEMORY;
    return KVIMetadataClassicalReader(*metadata, stream_).read();
}

KVStatus QG2ImageReader::describe(std::int64_t fileSize, KVIOStreamInf* worldFile) {
    const KVIRect& region = dbInfo_->getRegion();
    KVStatus status = setDimensions(static_cast<std::uint32_t>(region.width()),
                                    static_cast<std::uint32_t>(region.height()));
    if (status != KV_OK) return status;

    std::uint32_t colorSpace = 0;
    // The band count picks the colour space: 1 grey, 3 RGB, 4 CMYK; 2 or 5 bands are unsupported.
    switch (dbInfo_->getNumBands()) {
    case 1:
        colorSpace = KVI_COLORSPACE_GREY;
        break;
    case 3:
        colorSpace = KVI_COLORSPACE_RGB;
        break;
    case 4:
        colorSpace = KVI_COLORSPACE_CMYK;
        break;
    default:
        return KV_QRN_COLOR_SPACE_UNSUPPORTED;
    }
    KVIPixel pixel(colorSpace, static_cast<std::uint16_t>(dbInfo_->getNumBands()),
                   KVI_DATATYPE_UINT8);
    if ((status = placeGeoCoord(nullptr)) != KV_OK) return status;
    if ((status = setPixelInfoFromMetadata(getMetadata(), pixel, true, false)) != KV_OK)
        return status;
    if ((status = setMagnificationForLevels()) != KV_OK) return status;

    // The file's size and name, unless the metadata already tells them.
    KVIMetadataDatabase* metadata = metadataForUpdate();
    if (metadata == nullptr) return KV_OUT_OF_MEMORY;
    KVIMetadataAccessor accessor(*metadata);
    // Values the metadata already holds win over the stream's own.
    if (!metadata->has(KVI_TAG_IMAGE_INPUT_FILE_SIZE) &&
        (status = accessor.setInputFileSize(static_cast<double>(fileSize))) != KV_OK)
        return status;
    const char* name = stream_->getID();
    if (name != nullptr && *name != '\0' && !metadata->has(KVI_TAG_IMAGE_INPUT_NAME) &&
        (status = accessor.setInputName(name)) != KV_OK)
        return status;

    if (worldFile != nullptr) {
        bool found = false;
        // Whether a world file was found is not needed here.
        if ((status = readWorldFile(worldFile, found, false)) != KV_OK) return status;
    }
    return KV_OK;
}

KVStatus QG2ImageReader::getDimsAtMag(double magnification, std::uint32_t& width,
                                      std::uint32_t& height) const {
    width = 0;
    height = 0;
    if (!dbInfo_) return KV_FAILURE;
    const KVIRect& region = dbInfo_->getRegion();
    // Negative results are clamped to zero before the cast to unsigned.
    const std::int32_t level = magToLevel(magnification);
    width = static_cast<std::uint32_t>(
        std::max(shiftCeil(static_cast<std::int32_t>(region.width()), level), 0));
    height = static_cast<std::uint32_t>(
        std::max(shiftCeil(static_cast<std::int32_t>(region.height()), level), 0));
    return KV_OK;
}

std::uint8_t QG2ImageReader::getNumLevels() const {
    return dbInfo_ ? static_cast<std::uint8_t>(dbInfo_->getNumLevels()) : 0;
}

void QG2ImageReader::getVersion(std::uint8_t& b0, std::uint8_t& b1, std::uint8_t& b2,
                                std::uint8_t& b3) const {
    // The outputs are left untouched when there is no image.
    if (!dbInfo_) return;
    const auto& version = dbInfo_->getVersion();
    b0 = version[0];
    b1 = version[1];
    b2 = version[2];
    // Only three version bytes are used; the fourth is always 0.
    b3 = 0;
}

KVStatus QG2ImageReader::decodeBegin(const KVIScene& scene) {
    if (!dbInfo_) return KV_FAILURE;
    if (!decoder_) {
        // The decoder is kept across reads and reused.
        decoder_.reset(new (std::nothrow) QG2Decoder(dbInfo_.get(), getInterruptDelegate()));
        if (!decoder_) return KV_OUT_OF_MEMORY;
        if (const KVStatus status = decoder_->initialize(); status != KV_OK) {
            // A decoder that fails to initialize is dropped, so the next call tries again.
            decoder_.reset();
            return status;
        }
    }
    // The delegate of this read, not one that may have gone since the decoder was made.
    decoder_->setInterruptDelegate(getInterruptDelegate());
    const std::int32_t level = magToLevel(scene.getMagnification());
    KVIRect region;
    KV_RETURN_IF_FAILED(dbInfo_->getRegionAtLevel(level, region));
    KVIRect rect;
    // Scene coordinates are offset by the level region's origin in 64 bits, so the sums cannot
    // overflow: column 10 with region.x0 5 gives x0 15. A scene with no rows or columns leaves
    // rect as constructed.
    if (scene.getNumCols() > 0 && scene.getNumRows() > 0) {
        const std::int64_t x0 = std::int64_t{scene.getUpperLeftCol()} + region.x0;
        const std::int64_t y0 = std::int64_t{scene.getUpperLeftRow()} + region.y0;
        const std::int64_t x1 = std::int64_t{scene.getLowerRightCol()} + region.x0;
        const std::int64_t y1 = std::int64_t{scene.getLowerRightRow()} + region.y0;
        constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
        // Anything negative or past the int32 range is outside the region.
        if (x0 < 0 || y0 < 0 || x1 > kMax || y1 > kMax) return KV_QG2_OUTSIDE_REGION;
        rect = KVIRect{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0),
                       static_cast<std::int32_t>(x1), static_cast<std::int32_t>(y1)};
    }
    // The region lies at the level offset of the file's levels.
    const std::int64_t decoded = std::int64_t{level} + dbInfo_->getLevelOffset();
    // Level 3 with offset 2 in a file of 4 levels gives 5, which is refused; 4 would pass.
    if (decoded > dbInfo_->getNumLevels()) return KV_QG2_LEVEL_TOO_HIGH;
    return decoder_->decodeBegin(rect, static_cast<std::int32_t>(decoded), getStripHeight());
}

KVStatus QG2ImageReader::decodeStrip(KVISceneBuffer& buffer, const KVIScene&) {
    // Before decodeBegin has made a decoder there is nothing to decode.
    return decoder_ ? decoder_->decodeStrip(buffer) : KV_FAILURE;
}

KVStatus QG2ImageReader::decodeEnd() {
    return decoder_ ? decoder_->decodeEnd() : KV_OK;
}

std::uint64_t QG2ImageReader::getReadMemory() const {
    // Zero until a decoder exists.
    return decoder_ ? decoder_->getMemory() : 0;
}

} // namespace Korvel
