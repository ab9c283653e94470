/*
 * Gives each decoder its own reader over one shared, initialised store. hasSubblocks and
 * readSubblock build keys with any band and any plane, then look them up in the store's table
 * through this client's reader. readSubblock reads a found subblock into the records of the
 * image's selected bands. openStream and closeStream pass straight to the reader.
 */
#include "qg3/planes/QG3FilePlaneStoreClient.h"

#include "qg3/container/QG3ImageInfo.h"
#include "qg3/planes/QG3FilePlaneReader.h"
#include "qg3/planes/QG3FilePlaneStore.h"
#include "support/KVStatusGuard.h"

#include <algorithm>

namespace Korvel {

// The base client reads the image information through its store.
const QG3ImageInfo& QG3PlaneStoreClient::getImageInfo() const {
    return store_->getImageInfo();
}

QG3FilePlaneStoreClient::QG3FilePlaneStoreClient(QG3FilePlaneStore& store,
                                                 std::unique_ptr<QG3FilePlaneReader> reader)
    : QG3PlaneStoreClient(store), reader_(std::move(reader)) {}

QG3FilePlaneStoreClient::~QG3FilePlaneStoreClient() = default;

std::uint64_t QG3FilePlaneStoreClient::getMemory() const {
    return sizeof(*this) + (reader_ ? reader_->getMemory() : 0);
}

QG3FilePlaneStore& QG3FilePlaneStoreClient::fileStore() {
    // The cast holds because the constructor takes only a QG3FilePlaneStore.
    return static_cast<QG3FilePlaneStore&>(*store_);
}

bool QG3FilePlaneStoreClient::hasSubblocks(std::uint8_t subband, std::uint32_t first,
                                           std::uint32_t last) {
    const QG3ImageInfo& info = getImageInfo();
    // A reversed range, an unknown subband or a subband without subblocks has no data.
    if (first > last || subband >= info.numSubbands) return false;
    const std::uint32_t count = info.subbands[subband].subblockCount();
    if (count == 0 || first >= count) return false;
    // For example, 5 subblocks with last 9 search up to subblock 4.
    last = std::min(last, count - 1);
    // A stream that will not open counts as data, so the later read reports the failure.
    if (reader_->openStream() != KV_OK) return true;
    for (std::uint32_t subblock = first;; ++subblock) {
        bool found = false;
        QG3SubblockKey at;
        QG3SubblockPosition position;
        const QG3SubblockKey key{subblock, QG3SubblockKey::kAnyBand, subband,
                                 QG3SubblockKey::kAnyPlane};
        // Each subblock is searched in order, and the first that is found or fails to search ends
        // the loop with true.
        if (fileStore().find(key, *reader_, found, at, position) != KV_OK || found) return true;
        if (subblock == last) return false;
    }
}

KVStatus QG3FilePlaneStoreClient::readSubblock(std::uint8_t subband, std::uint32_t subblock,
                                               QG3PlaneRecord* records) {
    // The store's readSubblock empties the records and reads the subblock only when found, so a
    // missing subblock returns KV_OK with empty records.
    KV_RETURN_IF_FAILED(reader_->openStream());
    bool found = false;
    const QG3SubblockKey key{subblock, QG3SubblockKey::kAnyBand, subband,
                             QG3SubblockKey::kAnyPlane};
    return fileStore().readSubblock(key, getImageInfo().bandSet, *reader_, found, records);
}

KVStatus QG3FilePlaneStoreClient::openStream() {
    return reader_->openStream();
}

KVStatus QG3FilePlaneStoreClient::closeStream() {
    return reader_->closeStream();
}

} // namespace Korvel
