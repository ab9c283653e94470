/*
 * Forwards every query, setter and decode hook to the one stage the filter holds a reference on,
 * and gives a fixed empty answer when it holds none. setPreviousStage and releasePreviousStage
 * manage that reference, and the destructor drops it, so the input stays alive for as long as the
 * filter points at it. The decode hooks call the input's whole read protocol rather than its
 * hooks, so the input checks the scene, cuts its own strips and keeps its own read state inside
 * the filter's read. getModifications adds KVI_MOD_UNKNOWN on both branches.
 */
#include "stages/KVIImageFilter.h"

#include "metadata/KVIMetadataAccessor.h"
#include "stages/KVIOverrideMetadata.h"

namespace Korvel {

// Drops the reference taken in setPreviousStage. The destructor is protected, so code outside the
// class hierarchy cannot delete a filter directly.
KVIImageFilter::~KVIImageFilter() {
    releasePreviousStage();
}

KVStatus KVIImageFilter::setPreviousStage(KVIImageStage* stage) {
    // Retain first, so handing in the stage already held keeps it alive.
    if (stage != nullptr) stage->retain();
    releasePreviousStage();
    previous_ = stage;
    return KV_OK;
}

void KVIImageFilter::releasePreviousStage() {
    if (previous_ == nullptr) return;
    KVIImageStage* stage = previous_;
    // The pointer is cleared before release, so nothing that release runs can reach the freed
    // stage through previous_.
    previous_ = nullptr;
    stage->release();
}

std::uint32_t KVIImageFilter::getWidth() const {
    return previous_ ? previous_->getWidth() : 0;
}

std::uint32_t KVIImageFilter::getHeight() const {
    return previous_ ? previous_->getHeight() : 0;
}

KVStatus KVIImageFilter::getDimsAtMag(double magnification, std::uint32_t& width,
                                      std::uint32_t& height) const {
    if (previous_) return previous_->getDimsAtMag(magnification, width, height);
    // Without an input both sizes are zeroed, so a caller that ignores the status still sees an
    // empty image. Unlike the plain getters, this call also reports KV_FAILURE.
    width = 0;
    height = 0;
    return KV_FAILURE;
}

KVIPixel KVIImageFilter::getPixelProps() const {
    return previous_ ? previous_->getPixelProps() : KVIPixel();
}

const KVIPixel* KVIImageFilter::getBackgroundPixel() const {
    return previous_ ? previous_->getBackgroundPixel() : nullptr;
}

const KVIPixel* KVIImageFilter::getNoDataPixel() const {
    return previous_ ? previous_->getNoDataPixel() : nullptr;
}

const KVIPixelLookupTable* KVIImageFilter::getPixelLookupTable() const {
    return previous_ ? previous_->getPixelLookupTable() : nullptr;
}

KVIPixel KVIImageFilter::getMinDynamicRange() const {
    return previous_ ? previous_->getMinDynamicRange() : KVIPixel();
}

KVIPixel KVIImageFilter::getMaxDynamicRange() const {
    return previous_ ? previous_->getMaxDynamicRange() : KVIPixel();
}

KVIGeoCoord KVIImageFilter::getGeoCoord() const {
    return previous_ ? previous_->getGeoCoord() : KVIGeoCoord();
}

bool KVIImageFilter::isGeoCoordImplicit() const {
    return previous_ ? previous_->isGeoCoordImplicit() : false;
}

const KVIMetadataDatabase& KVIImageFilter::getMetadata() const {
    // A reference must refer to something, so without an input the shared empty database stands
    // in.
    return previous_ ? previous_->getMetadata() : KVIOverrideMetadataData::emptyMetadata();
}

double KVIImageFilter::getMinMagnification() const {
    return previous_ ? previous_->getMinMagnification() : 1.0;
}

double KVIImageFilter::getMaxMagnification() const {
    return previous_ ? previous_->getMaxMagnification() : 1.0;
}

bool KVIImageFilter::isSelective() const {
    return previous_ ? previous_->isSelective() : false;
}

KVIMaskSource* KVIImageFilter::getMaskSource() const {
    return previous_ ? previous_->getMaskSource() : nullptr;
}

void KVIImageFilter::setProgressDelegate(KVIProgressDelegate* delegate) {
    if (previous_) previous_->setProgressDelegate(delegate);
}

KVIProgressDelegate* KVIImageFilter::getProgressDelegate() const {
    return previous_ ? previous_->getProgressDelegate() : nullptr;
}

void KVIImageFilter::setInterruptDelegate(KVIInterruptDelegate* delegate) {
    if (previous_) previous_->setInterruptDelegate(delegate);
}

KVIInterruptDelegate* KVIImageFilter::getInterruptDelegate() const {
    return previous_ ? previous_->getInterruptDelegate() : nullptr;
}

// A strip height of 0 means a filter with no input cannot begin a read. readBeginAt stops at that
// check, or earlier in checkScene, before decodeBegin is reached.
std::uint32_t KVIImageFilter::getStripHeight() const {
    return previous_ ? previous_->getStripHeight() : 0;
}

KVStatus KVIImageFilter::setStripHeight(std::uint32_t height) {
    return previous_ ? previous_->setStripHeight(height) : KV_FAILURE;
}

std::int64_t KVIImageFilter::getSceneCost(const KVIScene& scene) {
    return previous_ ? previous_->getSceneCost(scene) : 0;
}

std::uint64_t KVIImageFilter::getReadMemory() const {
    return previous_ ? previous_->getReadMemory() : 0;
}

bool KVIImageFilter::clipScene(const KVIScene& scene, KVIScene& clipped) {
    return previous_ ? previous_->clipScene(scene, clipped) : false;
}

KVStatus KVIImageFilter::setBackgroundPixel(const KVIPixel* pixel) {
    return previous_ ? previous_->setBackgroundPixel(pixel) : KV_FAILURE;
}

KVStatus KVIImageFilter::setNoDataPixel(const KVIPixel* pixel) {
    return previous_ ? previous_->setNoDataPixel(pixel) : KV_FAILURE;
}

KVStatus KVIImageFilter::setGeoCoord(const KVIGeoCoord& geo) {
    return previous_ ? previous_->setGeoCoord(geo) : KV_FAILURE;
}

KVStatus KVIImageFilter::setDynamicRange(const KVIPixel& minPixel, const KVIPixel& maxPixel) {
    return previous_ ? previous_->setDynamicRange(minPixel, maxPixel) : KV_FAILURE;
}

KVStatus KVIImageFilter::setPrecision(std::uint8_t bits) {
    return previous_ ? previous_->setPrecision(bits) : KV_FAILURE;
}

KVStatus KVIImageFilter::setPixelLookupTable(const KVIPixelLookupTable* table) {
    return previous_ ? previous_->setPixelLookupTable(table) : KV_FAILURE;
}

KVStatus KVIImageFilter::setMetadata(const KVIMetadataDatabase* metadata) {
    return previous_ ? previous_->setMetadata(metadata) : KV_FAILURE;
}

std::uint32_t KVIImageFilter::getModifications(const KVIScene& scene) {
    // Even without an input the flag is present. A subclass that knows what it does to the pixels
    // overrides this method.
    return previous_ ? previous_->getModifications(scene) | KVI_MOD_UNKNOWN : KVI_MOD_UNKNOWN;
}

KVStatus KVIImageFilter::decodeBegin(const KVIScene& scene) {
    // The input's readBegin validates the scene against its own image and sets up its own strips.
    // The delegates it asks are the same ones this filter reaches through its forwarding getters.
    return previous_ ? previous_->readBegin(scene) : KV_FAILURE;
}

KVStatus KVIImageFilter::decodeStrip(KVISceneBuffer& buffer, const KVIScene& stripScene) {
    // The input refuses a strip with KV_FAILURE until its readBegin has succeeded, so decodeBegin
    // must come first.
    return previous_ ? previous_->readStrip(buffer, stripScene) : KV_FAILURE;
}

KVStatus KVIImageFilter::decodeEnd() {
    // The input's readEnd clears its read state even when its decodeEnd fails, so the input can
    // begin a new read afterwards.
    return previous_ ? previous_->readEnd() : KV_FAILURE;
}

} // namespace Korvel
