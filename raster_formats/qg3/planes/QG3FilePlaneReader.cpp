/*
 * Reads the coded items of one planeset from a stream. prepare checks the planeset once and fixes
 * the end of its plane data. After that, every cursor (the buffered windows and the unbuffered
 * direct_) shares one Stream state and reads prefixes, fields and item bytes only up to that end.
 * readItems follows the prefixes of one subblock from a key on: each item of a selected band
 * becomes a plane record through readItem, and the bytes of unselected bands are skipped.
 * openStream and closeStream forget the shared position, so cursors seek again after the stream
 * has moved.
 */
#include "qg3/planes/QG3FilePlaneReader.h"

#include "qg3/container/QG3BandSet.h"
#include "qg3/container/QG3ImageInfo.h"
#include "qg3/container/QG3PlanesetPacket.h"
#include "qg3/container/QG3Status.h"
#include "qg3/planes/QG3PartialFindCache.h"
#include "qg3/planes/QG3PlaneReaderFactory.h"
#include "qg3/planes/QG3PlaneRecord.h"
#include "streams/KVIOStreamUtils.h"
#include "support/KVStatusGuard.h"

#include <algorithm>
#include <limits>
#include <new>

namespace Korvel {

namespace {

// The planeset body's kind, layout and total, in front of its plane data.
constexpr std::int64_t kBodyHead = 10;

} // namespace

// planes_ comes from the image's estimateFactor and bands_ from its band set's bit count; direct_
// has capacity 0, so it reads straight from the stream.
QG3FilePlaneReader::QG3FilePlaneReader(const QG3ImageInfo& info, const QG3PlanesetPacket& planeset,
                                       KVIOStreamInf* stream, const QG3PlaneReaderOptions& options,
                                       std::uint32_t cursorCount)
    : info_(&info), planeset_(&planeset), options_(options), planes_(info.estimateFactor),
      bands_(info.bandSet.getBitCount()), direct_(stream_, 0) {
    // Binding the stream after the cursors are made works because each cursor holds a pointer to
    // stream_, not a copy of it.
    stream_.stream = stream;
    cursors_.reserve(cursorCount);
    for (std::uint32_t c = 0; c < cursorCount; ++c)
        cursors_.emplace_back(stream_, QG3PlaneCursor::kCapacity);
}

QG3FilePlaneReader::~QG3FilePlaneReader() {
    // Without ownsStream the caller keeps and deletes the stream.
    if (options_.ownsStream) delete stream_.stream;
}

KVStatus QG3FilePlaneReader::scanTo(const QG3SubblockKey&, const QG3SubblockPosition&,
                                    std::uint32_t, QG3SubblockKey&, QG3SubblockPosition&) {
    // This reader cannot scan to a subblock; it always reports KV_QG3_NOT_AVAILABLE.
    return KV_QG3_NOT_AVAILABLE;
}

KVStatus QG3FilePlaneReader::openStream() {
    // An open stream keeps its known position; opening one moves it, so the position is forgotten
    // first.
    if (stream_.stream->isOpen()) return KV_OK;
    stream_.forget();
    return stream_.stream->open();
}

KVStatus QG3FilePlaneReader::closeStream() {
    if (options_.keepOpen || !stream_.stream->isOpen()) return KV_OK;
    stream_.forget();
    return stream_.stream->close();
}

std::uint64_t QG3FilePlaneReader::getMemory() const {
    // Reserved cursor slots are counted by capacity, and each cursor adds its window only once
    // made, e.g. two cursors with windows add 2 x 4096 bytes.
    std::uint64_t bytes = sizeof(*this) + direct_.getMemory() +
                          (findCache_ ? sizeof(QG3PartialFindCache) : 0) +
                          cursors_.capacity() * sizeof(QG3PlaneCursor);
    for (const QG3PlaneCursor& cursor : cursors_)
        bytes += cursor.getMemory();
    return bytes;
}

QG3PartialFindCache* QG3FilePlaneReader::getFindCache() {
    // The cache is made with nothrow new; when that fails it stays null and the next call tries
    // again.
    if (!findCache_) findCache_.reset(new (std::nothrow) QG3PartialFindCache());
    return findCache_.get();
}

KVStatus QG3FilePlaneReader::prepare() {
    // Later calls return KV_OK without checking the planeset again.
    if (prepared_) return KV_OK;
    KV_RETURN_IF_FAILED(checkPlaneset(*info_, *planeset_));
    const std::int64_t start = planeset_->planeDataStart;
    // The 10-byte body head must fit before the plane data, or bodyStart would fall below 0.
    if (start < kBodyHead) return KV_QG3_READ_FAILED;
    std::int64_t end = planeset_->planeDataEnd;
    if (end < 0) {
        // A body that runs to the end of the stream.
        stream_.forget();
        if ((end = getStreamSize(stream_.stream)) < 0) return KV_QG3_READ_FAILED;
    }
    // Empty plane data (end equal to start) is accepted.
    if (end < start) return KV_QG3_READ_FAILED;
    // This end bounds every cursor read and every remaining() count.
    stream_.end = end;
    prepared_ = true;
    return KV_OK;
}

std::int64_t QG3FilePlaneReader::bodyStart() const {
    // For example, plane data starting at 110 gives a body starting at 100.
    return planeset_->planeDataStart - kBodyHead;
}

KVStatus QG3FilePlaneReader::makeDescIter(std::unique_ptr<QG3PlaneDescIter>& iter) const {
    iter = QG3PlaneDescIter::create(*info_, planeset_->planesetKind, planes_);
    // create gives null for a kind without an order.
    return iter ? KV_OK : KV_QG3_NOT_FOUND;
}

KVStatus QG3FilePlaneReader::readItem(QG3PlaneCursor& data, const QG3PlanePrefix& prefix,
                                      QG3PlaneRecord& record) {
    // kFilled is set only after every field is read, so a failing read leaves a record without it.
    record.reset();
    // The prefix value is the item's data length and must fit the 32-bit record length.
    if (prefix.value > std::numeric_limits<std::uint32_t>::max()) return KV_QG3_READ_FAILED;
    std::uint64_t field = 0;
    record.word = 0;
    if (options_.hasWord) {
        KV_RETURN_IF_FAILED(data.readField(2, field));
        record.word = static_cast<std::uint16_t>(field);
        record.flags |= QG3PlaneRecord::kWordPresent;
    }
    record.value = 0;
    // With width 0 the item has no value field and the value stays 0.
    if (options_.valueWidth > 0) {
        KV_RETURN_IF_FAILED(data.readField(options_.valueWidth, field));
        record.value = static_cast<std::uint32_t>(field);
    }
    // The length is checked against the plane data before it sizes anything.
    const auto length = static_cast<std::uint32_t>(prefix.value);
    // For example, with 100 bytes remaining, a length of 101 fails here.
    if (length > data.remaining()) return KV_QG3_READ_FAILED;
    // A zero-length item gets no buffer and no kOwned flag.
    if (length > 0) {
        std::unique_ptr<std::uint8_t[]> bytes;
        KV_RETURN_IF_FAILED(
            kvGuard([&] { bytes.reset(new std::uint8_t[length]); }, KV_QG3_OUT_OF_MEMORY));
        KV_RETURN_IF_FAILED(data.read(bytes.get(), length));
        // The pointer is taken before the move; the buffer stays at the same address while
        // record.owned holds it.
        record.data = bytes.get();
        record.owned = std::move(bytes);
        record.flags |= QG3PlaneRecord::kOwned;
    }
    record.length = length;
    record.flags |= QG3PlaneRecord::kFilled;
    // The raw flag is set or cleared from this prefix, whatever the record held before.
    if (prefix.raw)
        record.flags |= QG3PlaneRecord::kRaw;
    else
        record.flags &= static_cast<std::uint8_t>(~QG3PlaneRecord::kRaw);
    return KV_OK;
}

KVStatus QG3FilePlaneReader::readItems(QG3PlaneCursor& prefixes, QG3PlaneCursor& data,
                                       const QG3SubblockKey& key, const QG3BandSet& bands,
                                       QG3PlaneRecord* records) {
    // A key past the bands or planes reads nothing and leaves the records as the caller reset
    // them.
    if (key.band >= bands_ || key.plane >= planes_) return KV_OK;
    // Items are numbered band x planes + plane; reading stops after the last selected band.
    std::uint32_t lastSelected = std::min<std::uint32_t>(bands_, bands.getBitCount());
    while (lastSelected > 0 && !bands.isSet(static_cast<std::uint16_t>(lastSelected - 1)))
        --lastSelected;
    const std::uint64_t planes = planes_;
    const std::uint64_t stop = lastSelected * planes;
    // For example, with 8 planes, band 1 plane 3 starts at item 11.
    std::uint64_t n = key.band * planes + key.plane;

    std::uint32_t counted = 0; // bands below this one are counted into ordinal
    std::uint32_t ordinal = 0; // selected bands below band counted
    while (n < stop) {
        QG3PlanePrefix prefix;
        KV_RETURN_IF_FAILED(prefixes.readPrefix(options_.widePrefix, prefix));
        if (!prefix.hasData) {
            // An absent run may carry on into later bands.
            n += std::min(prefix.value, stop - n);
            continue;
        }
        // Item 11 with 8 planes is band 1, plane 3.
        const auto band = static_cast<std::uint32_t>(n / planes);
        const auto plane = static_cast<std::uint32_t>(n % planes);
        // counted only moves forward because n only grows; ordinal is the record block of band,
        // e.g. with bands {0, 2} band 2 fills block 1.
        for (; counted < band; ++counted)
            if (bands.isSet(static_cast<std::uint16_t>(counted))) ++ordinal;
        if (bands.isSet(static_cast<std::uint16_t>(band))) {
            KV_RETURN_IF_FAILED(
                readItem(data, prefix, records[ordinal * QG3PlaneRecord::kRecordsPerBand + plane]));
        } else {
            // The word, the value and the data of an unselected band's item are skipped, so the
            // data cursor stays on the next item.
            KV_RETURN_IF_FAILED(data.skip(fieldBytes() + prefix.value));
        }
        ++n;
    }
    return KV_OK;
}

} // namespace Korvel
