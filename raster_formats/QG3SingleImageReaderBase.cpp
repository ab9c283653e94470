/*
 * Describes and decodes one image of a generation-3 container. initializeImage stores the memory
 * and stream usage, the container and the image number, opens the image source, copies the image's
 * classical metadata packet (if it has one) into the reader's metadata, and for generation 4
 * narrows the band set; describe then turns header and metadata into the reader's dimensions,
 * pixel, range, special pixels, lookup table, magnification and georeference. Decoding is lazy:
 * the first decodeBegin builds the plane source and decoder tool, and every later read, and each
 * delegate change, goes to that tool.
 */
#include "QG3SingleImageReaderBase.h"

#include "QuarnRasterStatus.h"
#include "metadata/KVIMetadataAccessor.h"
#include "metadata/KVIMetadataClassicalReader.h"
#include "metadata/KVIMetadataDatabase.h"
#include "model/KVIColorSpace.h"
#include "model/KVIPixelLookupTable.h"
#include "qg3/container/QG3ColorSpace.h"
#include "qg3/container/QG3DataType.h"
#include "qg3/container/QG3FileSimpleContainer.h"
#include "qg3/container/QG3FileSimpleImageSource.h"
#include "qg3/container/QG3MetadataDesc.h"
#include "qg3/container/QG3MetadataSupport.h"
#include "qg3/container/QG3SelectedPixel.h"
#include "qg3/planes/QG3FileSimplePlaneSource.h"
#include "streams/KVIOStreamUtils.h"
#include "support/KVMagnification.h"
#include "support/KVStatusGuard.h"
#include "wavelet/QG3FileSimpleDecoderTool.h"

#include <new>
#include <optional>

namespace Korvel {

namespace {

// Opens the container's stream for the packets read lazily in between, and closes it again.
class ContainerAccess {
public:
    explicit ContainerAccess(QG3FileSimpleContainer* container) : container_(container) {
        status_ = container_->openStream();
    }
    // Closes only a stream this object opened, so a failed open is never matched by a close.
    ~ContainerAccess() {
        if (status_ == KV_OK) container_->closeStream();
    }
    ContainerAccess(const ContainerAccess&) = delete;
    ContainerAccess& operator=(const ContainerAccess&) = delete;
    KVStatus status() const { return status_; }

private:
    QG3FileSimpleContainer* container_;
    KVStatus status_;
};

} // namespace

QG3SingleImageReaderBase::QG3SingleImageReaderBase() = default;

QG3SingleImageReaderBase::~QG3SingleImageReaderBase() = default;

KVStatus QG3SingleImageReaderBase::getDimsAtMag(double magnification, std::uint32_t& width,
                                                std::uint32_t& height) const {
    width = 0;
    height = 0;
    // The sizes are zeroed first, so a caller sees 0 x 0 when no source is open yet.
    if (!source_) return KV_FAILURE;
    source_->getDimensionsAtLevel(magToLevel(magnification), width, height);
    return KV_OK;
}

std::uint8_t QG3SingleImageReaderBase::getNumLevels() const {
    return source_ ? source_->getNumLevels() : 0;
}

void QG3SingleImageReaderBase::getVersion(std::uint8_t& b0, std::uint8_t& b1, std::uint8_t& b2,
                                          std::uint8_t& b3) const {
    // Before initialisation the four outputs keep whatever the caller passed in.
    if (container_ == nullptr) return;
    const QG3FileVersion version = container_->getFileVersion();
    b0 = version[0];
    b1 = version[1];
    b2 = version[2];
    b3 = version[3];
}

KVStatus QG3SingleImageReaderBase::openImageSource() {
    if (container_ == nullptr) return KV_BAD_ARGUMENT;
    // Replaces any earlier source; nothrow allocation turns out of memory into a status rather
    // than an exception.
    source_.reset(new (std::nothrow) QG3FileSimpleImageSource(container_, imageNumber_));
    if (!source_) return KV_OUT_OF_MEMORY;
    return source_->open();
}

KVStatus QG3SingleImageReaderBase::createDecoder() {
    // Once the tool exists it is kept as is; a strip height changed later reaches it through
    // decodeBegin.
    if (tool_) return KV_OK;
    std::uint32_t model = 0;
    switch (memoryUsage_) {
    case QRN_MEMORY_AUTOMATIC:
        model = QG3_MEMORY_MODEL_AUTOMATIC;
        break;
    case QRN_MEMORY_PARTIAL:
        model = QG3_MEMORY_MODEL_PARTIAL;
        break;
    case QRN_MEMORY_FULL:
    case QRN_MEMORY_FULL_SHARED:
        model = QG3_MEMORY_MODEL_FULL;
        break;
    default:
        return KV_QRN_UNKNOWN_MEMORY_USAGE;
    }
    // Checked after the memory usage, so an unknown usage is reported even when no source is open.
    if (!source_) return KV_QG3_NO_OBJECT;
    // Both objects stay in locals until every step has succeeded; an early return destroys them,
    // leaving the members empty for the next attempt.
    std::unique_ptr<QG3FileSimplePlaneSource> planeSource(
        new (std::nothrow) QG3FileSimplePlaneSource(*source_, model));
    if (!planeSource) return KV_OUT_OF_MEMORY;
    KV_RETURN_IF_FAILED(planeSource->initialize());
    KVIRef<QG3FileSimpleDecoderTool> tool(QG3FileSimpleDecoderTool::create());
    if (!tool) return KV_OUT_OF_MEMORY;
    KV_RETURN_IF_FAILED(tool->initialize(*planeSource));
    KV_RETURN_IF_FAILED(tool->setStripHeight(getStripHeight()));
    tool->setProgressDelegate(getProgressDelegate());
    tool->setInterruptDelegate(getInterruptDelegate());
    // Moving the unique_ptr keeps the plane source at the same address, so the reference the tool
    // was initialised with stays valid.
    planeSource_ = std::move(planeSource);
    tool_ = std::move(tool);
    return KV_OK;
}

KVStatus QG3SingleImageReaderBase::decodeBegin(const KVIScene& scene) {
    KV_RETURN_IF_FAILED(createDecoder());
    // Set again on every decode, since the strip height may have changed after the tool was made.
    KV_RETURN_IF_FAILED(tool_->setStripHeight(getStripHeight()));
    return tool_->readBegin(scene);
}

KVStatus QG3SingleImageReaderBase::decodeStrip(KVISceneBuffer& buffer, const KVIScene& stripScene) {
    return tool_ ? tool_->readStrip(buffer, stripScene) : KV_QG3_NO_OBJECT;
}

KVStatus QG3SingleImageReaderBase::decodeEnd() {
    // Ending without a tool succeeds, so a decode whose begin failed can still be ended cleanly.
    return tool_ ? tool_->readEnd() : KV_OK;
}

std::uint64_t QG3SingleImageReaderBase::getReadMemory() const {
    return tool_ ? tool_->getReadMemory() : 0;
}

void QG3SingleImageReaderBase::setProgressDelegate(KVIProgressDelegate* delegate) {
    // The base keeps the delegate so that a tool made later receives it in createDecoder; an
    // existing tool is updated at once.
    QuarnSingleImageReaderBase::setProgressDelegate(delegate);
    if (tool_) tool_->setProgressDelegate(delegate);
}

void QG3SingleImageReaderBase::setInterruptDelegate(KVIInterruptDelegate* delegate) {
    QuarnSingleImageReaderBase::setInterruptDelegate(delegate);
    if (tool_) tool_->setInterruptDelegate(delegate);
}

KVStatus QG3SingleImageReaderBase::initializeImage(
    QG3FileSimpleContainer* container, std::uint32_t imageNumber, const std::uint16_t* bands,
    std::uint32_t bandCount, bool generation4, KVIOStreamInf* worldFile, std::uint32_t memoryUsage,
    std::uint32_t streamUsage) {
    return kvGuard([&] {
        // Every field is set before openImageSource, which reads container_ and imageNumber_.
        KV_RETURN_IF_FAILED(init(false));
        memoryUsage_ = memoryUsage;
        streamUsage_ = streamUsage;
        container_ = container;
        imageNumber_ = imageNumber;
        KV_RETURN_IF_FAILED(openImageSource());
        KV_RETURN_IF_FAILED(readImageMetadata());
        // Without generation 4 or with an empty list every band stays selected.
        if (generation4 && bands != nullptr && bandCount != 0)
            KV_RETURN_IF_FAILED(selectBands(bands, bandCount));
        return describe(generation4, worldFile);
    });
}

KVStatus QG3SingleImageReaderBase::readImageMetadata() {
    QG3MetadataSupport* support = container_->getMetadataSupport();
    // Classical metadata of index 0 for this image; an image without such a packet keeps empty
    // metadata and succeeds.
    const QG3MetadataDesc key{QG3_METADATA_CLASSICAL, 0, imageNumber_};
    if (support == nullptr || !support->hasMetadata(key)) return KV_OK;
    KVIMetadataDatabase* metadata = metadataForUpdate();
    if (metadata == nullptr) return KV_OUT_OF_MEMORY;

    // The container's stream is open only for this packet read and closes on every return below.
    const ContainerAccess access(container_);
    if (access.status() != KV_OK) return access.status();
    KVIOStreamInf* stream = createMemStream();
    if (stream == nullptr) return KV_QRN_METADATA_UNUSABLE;
    KVStatus status = support->readMetadata(key, stream);
    // Rewound so the classical reader starts at the packet's first byte rather than where the
    // write stopped.
    if (status == KV_OK) status = stream->seek(0, KVIO_SEEK_SET);
    if (status == KV_OK) status = KVIMetadataClassicalReader(*metadata, stream).read();
    // The memory stream is closed on every path after creation; the first failing step's status is
    // returned.
    closeAndDelete(stream);
    return status;
}

KVStatus QG3SingleImageReaderBase::selectBands(const std::uint16_t* bands,
                                               std::uint32_t bandCount) {
    QG3BandSet& set = source_->getImageInfo()->bandSet;
    // All indices are checked before the set changes, so a bad one leaves the selection whole:
    // with 4 bands, {0, 5} fails on 5.
    for (std::uint32_t i = 0; i < bandCount; ++i)
        if (bands[i] >= set.getBitCount()) return KV_BAD_ARGUMENT;
    set.clearAll();
    for (std::uint32_t i = 0; i < bandCount; ++i)
        set.set(bands[i]);
    // A repeated index sets one bit twice: {1, 1} gives a set count of 1, not 2, and
    // KV_QRN_BAND_LISTED_TWICE, with band 1 alone left selected.
    return set.getSetCount() == bandCount ? KV_OK : KV_QRN_BAND_LISTED_TWICE;
}

KVStatus QG3SingleImageReaderBase::describe(bool generation4, KVIOStreamInf* worldFile) {
    const QG3ImageInfo& info = *source_->getImageInfo();
    const QG3BandSet& set = info.bandSet;
    KVStatus status = setDimensions(source_->getWidth(), source_->getHeight());
    if (status != KV_OK) return status;

    // The pixel of the whole image (every band is selected in generation 3), refined by the
    // metadata, and the reader's pixel: the selected bands alone when not all are.
    const std::uint32_t colorSpace = colorSpaceToPixelColorSpace(info.colorSpace);
    // A color space with no pixel equivalent maps to 0.
    if (colorSpace == 0) return KV_QRN_COLOR_SPACE_UNSUPPORTED;
    const std::uint32_t dataType = getSampleDataType(info.dataType);
    if (dataType == KVI_DATATYPE_NONE) return KV_QRN_DATA_TYPE_UNSUPPORTED;
    const KVIMetadataAccessor accessor(getMetadata());
    // An image without metadata (as most images of a file of many are) has none of the tags
    // asked for below: its description is the file's alone.
    const bool hasMetadata = getMetadata().getCount() != 0;
    // The full pixel has one sample per band of the file, selected or not, since the metadata
    // describes the whole image.
    KVIPixel full(colorSpace, set.getBitCount(), dataType);
    if (hasMetadata && (status = accessor.getPixelProps(full)) != KV_OK) return status;
    const bool allBands = set.getSetCount() == set.getBitCount();
    const std::uint32_t subsetColorSpace = selectedColorSpace(set, colorSpace);
    // Every reduction below takes bands that exist in a pixel of the whole image's shape.
    const auto reduce = [&](const KVIPixel& whole, KVIPixel& subset) {
        return reducePixel(whole, set, subsetColorSpace, subset) ? KV_OK : KV_FAILURE;
    };
    KVIPixel pixel = full;
    // With 4 bands and {0, 2} selected, the reader's pixel has 2 samples in the subset color
    // space.
    if (!allBands) KV_RETURN_IF_FAILED(reduce(full, pixel));

    KVIPixel minPixel(full);
    KVIPixel maxPixel(full);
    // The header's fallback range puts one low and one high value into every sample.
    if (!hasMetadata || accessor.getDynamicRange(minPixel, maxPixel) != KV_OK) {
        double low = info.sampleMin;
        double high = info.sampleMax;
        // Generation-4 float samples may be stored scaled.
        if (generation4) info.getSampleRange(low, high);
        // A lookup that failed may have left part of its answer.
        if (hasMetadata) {
            minPixel = full;
            maxPixel = full;
        }
        minPixel.setSampleValuesFromDouble(low);
        maxPixel.setSampleValuesFromDouble(high);
    }
    if ((status = setPixelProps(pixel)) != KV_OK) return status;
    // The range was found for the whole image and is reduced to the selected bands the same way as
    // the pixel.
    if (!allBands) {
        KVIPixel minSubset;
        KVIPixel maxSubset;
        KV_RETURN_IF_FAILED(reduce(minPixel, minSubset));
        KV_RETURN_IF_FAILED(reduce(maxPixel, maxSubset));
        minPixel = minSubset;
        maxPixel = maxSubset;
    }
    if ((status = setDynamicRange(minPixel, maxPixel)) != KV_OK) return status;

    // Background and no-data: the metadata's, else the file's own. A background of some bands
    // only has no meaning; a no-data pixel is reduced to the selected bands.
    const KVIPixel* backgroundPixel = source_->getBackgroundPixel();
    const KVIPixel* noDataPixel = source_->getNoDataPixel();
    std::optional<KVIPixel> background;
    std::optional<KVIPixel> noData;
    if (hasMetadata) {
        if (accessor.getBackgroundPixel(background.emplace(full)) == KV_OK)
            backgroundPixel = &*background;
        if (accessor.getTransparentPixel(noData.emplace(full)) == KV_OK) noDataPixel = &*noData;
    }
    // Passing null clears any background when only some bands are selected.
    if ((status = setBackgroundPixel(allBands ? backgroundPixel : nullptr)) != KV_OK) return status;
    if (noDataPixel != nullptr && !allBands) {
        KVIPixel subset;
        // A no-data pixel whose bands cannot be reduced is treated as a malformed file.
        if (!reducePixel(*noDataPixel, set, subsetColorSpace, subset)) return KV_QG3_BAD_FORMAT;
        status = setNoDataPixel(&subset);
    } else {
        status = setNoDataPixel(noDataPixel);
    }
    if (status != KV_OK) return status;

    std::unique_ptr<KVIPixelLookupTable> table;
    status = hasMetadata ? accessor.getInputLUT(pixel, table) : KV_OK;
    // A missing lookup table is not an error: the table stays null and null is set.
    if (status != KV_OK && status != KV_METADATA_NOT_FOUND) return status;
    if ((status = setPixelLookupTable(table.get())) != KV_OK) return status;

    // The wavelet decoder has no level above the stored image, so a scene of this image is never
    // magnified: enlargement is left to a filter over the reader (as a mosaic does).
    if ((status = setMagnificationForLevels()) != KV_OK) return status;
    // The magnification runs from the smallest level's up to 1.0, never above.
    if ((status = setMagnification(getMinMagnification(), 1.0)) != KV_OK) return status;
    const double georef[4] = {source_->getXOrigin(), source_->getYOrigin(),
                              source_->getXResolution(), source_->getYResolution()};
    // Without a georeference in the header, null is placed.
    if ((status = placeGeoCoord(source_->hasGeoref() ? georef : nullptr)) != KV_OK) return status;
    if (worldFile != nullptr) {
        bool found = false;
        // Whether the world file held anything is not checked; only its read status can fail the
        // description.
        if ((status = readWorldFile(worldFile, found, false)) != KV_OK) return status;
    }
    // The description now lives in the reader's own properties (a world file may have added
    // to the metadata since it was looked at).
    if (getMetadata().getCount() != 0) removeOwnImageInfoTags();
    return KV_OK;
}

} // namespace Korvel
