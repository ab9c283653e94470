/*
 * Builds the subblock position table and looks subblocks up in it. initialize makes the
 * per-subband subblock counts and a full or partial table by memory model, then has the reader
 * scan the planeset, which feeds insert. insert passes on only the first item of each run of one
 * subblock. readSubblock empties the requested records, finds through the table where the subblock
 * starts, and hands that position to the reader.
 */
#include "qg3/planes/QG3FilePlaneStore.h"

#include "qg3/container/QG3BandSet.h"
#include "qg3/container/QG3ImageInfo.h"
#include "qg3/container/QG3PlanesetPacket.h"
#include "qg3/container/QG3Status.h"
#include "qg3/planes/QG3FilePlaneReader.h"
#include "qg3/planes/QG3FullMSPTable.h"
#include "qg3/planes/QG3PartialMSPTable.h"
#include "qg3/planes/QG3PlaneRecord.h"
#include "support/KVStatusGuard.h"

namespace Korvel {

QG3FilePlaneStore::QG3FilePlaneStore(const QG3ImageInfo& info, std::uint32_t memoryModel,
                                     std::uint64_t memoryCap)
    : QG3PlaneStore(info), memoryModel_(memoryModel), memoryCap_(memoryCap) {}

QG3FilePlaneStore::~QG3FilePlaneStore() = default;

std::uint64_t QG3FilePlaneStore::getMemory() const {
    // The counts are counted only once made, e.g. 10 subbands add 40 bytes.
    return sizeof(*this) + getTableMemory() +
           (counts_ ? getImageInfo().numSubbands * sizeof(std::uint32_t) : 0);
}

KVStatus QG3FilePlaneStore::initialize(QG3FilePlaneReader& reader) {
    const QG3ImageInfo& info = *info_;
    if (!info.subbands) return KV_QG3_BAD_FORMAT;
    // Dropping the old table and the last key lets a second initialize start over without insert
    // skipping a key from before.
    table_.reset();
    lastValid_ = false;
    // kvGuard turns a failed allocation of the counts or the table into KV_QG3_OUT_OF_MEMORY; an
    // unknown model returns KV_QG3_NOT_AVAILABLE from the lambda.
    KVStatus status = kvGuard(
        [&]() -> KVStatus {
            // The counts stay a member, and their pointer goes to the full table.
            counts_.reset(new std::uint32_t[info.numSubbands]);
            for (std::uint64_t s = 0; s < info.numSubbands; ++s)
                counts_[s] = info.subbands[s].subblockCount();
            if (memoryModel_ == QG3_MEMORY_MODEL_FULL)
                table_ = std::make_unique<QG3FullMSPTable>(info, counts_.get(), memoryCap_);
            else if (memoryModel_ == QG3_MEMORY_MODEL_PARTIAL)
                table_ = std::make_unique<QG3PartialMSPTable>(info, memoryCap_);
            else
                return KV_QG3_NOT_AVAILABLE;
            return KV_OK;
        },
        KV_QG3_OUT_OF_MEMORY);
    KV_RETURN_IF_FAILED(status);

    KV_RETURN_IF_FAILED(reader.openStream());
    status = reader.scan(*this, reader.getPlanesetPacket().planeDataStart);
    // The stream is closed even after a failed scan; the scan's status comes before the close's.
    const KVStatus closed = reader.closeStream();
    return status != KV_OK ? status : closed;
}

KVStatus QG3FilePlaneStore::insert(const QG3SubblockKey& key, const QG3SubblockPosition& position) {
    // Only the previous key is compared, so a subblock's items must arrive together to be inserted
    // once.
    if (lastValid_ && key.subblock == last_.subblock && key.subband == last_.subband) return KV_OK;
    last_ = key;
    lastValid_ = true;
    return table_ ? table_->insert(key, position) : KV_QG3_NO_OBJECT;
}

KVStatus QG3FilePlaneStore::find(const QG3SubblockKey& key, QG3FilePlaneReader& reader, bool& found,
                                 QG3SubblockKey& at, QG3SubblockPosition& position) {
    found = false;
    // Without a table nothing is found, with status KV_OK.
    return table_ ? table_->find(key, reader, found, at, position) : KV_OK;
}

KVStatus QG3FilePlaneStore::readSubblock(const QG3SubblockKey& key, const QG3BandSet& bands,
                                         QG3FilePlaneReader& reader, bool& found,
                                         QG3PlaneRecord* records) {
    found = false;
    // For example, 3 selected bands reset 3 x kRecordsPerBand records.
    const std::uint32_t count =
        std::uint32_t(bands.getSetCount()) * QG3PlaneRecord::kRecordsPerBand;
    for (std::uint32_t i = 0; i < count; ++i)
        records[i].reset();
    QG3SubblockKey at;
    QG3SubblockPosition position;
    KV_RETURN_IF_FAILED(find(key, reader, found, at, position));
    if (!found) return KV_OK;
    // The reader starts at the position the table gave, and at tells which key that position
    // belongs to.
    return reader.readSubblock(position, at, bands, records);
}

} // namespace Korvel
