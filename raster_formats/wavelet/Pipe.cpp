/*
 * Drives the chain of PipeSeg levels for one window, from the finest level run down to subband 0.
 * The constructor walks from the finest level toward the coarser ones, giving each level the input
 * window its finer neighbour reads, and collects the trailing one-sample levels as a list of
 * refinement subbands. run() checks that rows come in order and inside one pair, and emitRow()
 * then asks level 0 for each row through makeRow(). makeRow() recurses into the next coarser level
 * whenever a level needs a low input row, ending in coarsestInput(). All levels share one
 * PipeSegShared, whose fetched pointers every fetch overwrites, and the one input_ vector of
 * per-band pointers.
 */
#include "Pipe.h"

#include "SubbandRowSource.h"
#include "WrappingArithmetic.h"
#include "qg3/container/QG3Status.h"
#include "support/KVStatusGuard.h"

#include <algorithm>
#include <utility>

namespace Korvel {

Pipe::Pipe(const PipeSegWindow& window, std::uint8_t levelsToRun, std::uint8_t levelsSkipped,
           std::uint16_t bands, std::uint16_t subblockSize, const WaveletKernels& kernels)
    : window_(window), levelsToRun_(levelsToRun), levelsSkipped_(levelsSkipped), bands_(bands),
      width_(static_cast<std::size_t>(window.rect.width())),
      nextRow_(static_cast<std::uint32_t>(window.rect.y0)) {
    // Level k (0 the finest run) reconstructs from subbands 4m + 1 .. 4m + 4, m = L' - 1 - k, and
    // reads the window its finer neighbour needs of its output.
    // A level of one sample has an input of one sample, so all levels from the first such are.
    std::vector<PipeSegWindow> windows;
    // The shared zeros and odd rows serve every level, so they take the longest split row of any
    // level.
    std::size_t rowLength = 1;
    PipeSegWindow levelWindow = window;
    for (std::uint32_t k = 0; k < levelsToRun; ++k) {
        // With levelsToRun 3, k = 0 reads subbands 9..12, k = 1 reads 5..8 and k = 2 reads 1..4.
        const auto firstSubband = static_cast<std::uint8_t>(4 * (levelsToRun - 1 - k) + 1);
        if (levelWindow.width == 1 && levelWindow.height == 1) {
            // k grows toward coarser levels, so inserting at the front keeps the list coarsest
            // first; levelWindow is left unchanged.
            singleRefinements_.insert(singleRefinements_.begin(), firstSubband);
            continue;
        }
        const PipeSegColumns columns(levelWindow);
        windows.push_back(levelWindow);
        rowLength = std::max<std::size_t>(rowLength, columns.splitLength());
        // The coarser level's window is exactly the part of its output that this level reads as
        // low input.
        levelWindow = PipeSeg::inputWindowOf(levelWindow, columns);
    }
    // The row of zeros also stands for a zero output row of the window.
    rowLength = std::max(rowLength, width_);
    shared_ = std::make_unique<PipeSegShared>(bands, rowLength);
    for (std::size_t k = 0; k < windows.size(); ++k) {
        // Single-sample levels only follow every windowed level, so index k here names the same
        // subbands as in the first loop.
        const auto firstSubband = static_cast<std::uint8_t>(4 * (levelsToRun - 1 - k) + 1);
        segs_.push_back(std::make_unique<PipeSeg>(bands, windows[k], firstSubband, subblockSize,
                                                  *shared_, kernels));
    }
    // One summed sample per band, only needed when some level is a single sample.
    if (!singleRefinements_.empty()) singleSample_.assign(bands, 0);
    // Without levels, emitRow copies subband 0 into a pair of window-wide rows per band.
    if (segs_.empty()) rows_.assign(2 * std::size_t(bands) * width_, 0);
    input_.assign(bands, nullptr);
}

Pipe::~Pipe() = default;

std::uint64_t Pipe::getMemory() const {
    // The shared rows (zeros and odd) and five pointers per band, the chain's own per-band
    // rows and pointers.
    std::uint64_t bytes = sizeof(Pipe) + sizeof(PipeSegShared) +
                          2 * std::uint64_t{shared_->rowLength} * sizeof(std::int32_t) +
                          5 * std::uint64_t{bands_} * sizeof(std::int32_t*);
    bytes += (singleSample_.size() + rows_.size()) * sizeof(std::int32_t) +
             input_.size() * sizeof(input_[0]);
    for (const std::unique_ptr<PipeSeg>& seg : segs_)
        bytes += seg->getMemory();
    return bytes;
}

std::vector<Pipe::SubbandUse> Pipe::getSubbandUses() const {
    std::vector<SubbandUse> uses;
    std::uint32_t w = window_.width;
    std::uint32_t h = window_.height;
    // The refinement of the first skipped level has the size of the finest run level's image.
    if (levelsSkipped_ > 0) uses.push_back({static_cast<std::uint8_t>(4 * levelsToRun_ + 1), w, h});
    for (std::uint32_t k = 0; k < levelsToRun_; ++k) {
        const auto first = static_cast<std::uint8_t>(4 * (levelsToRun_ - 1 - k) + 1);
        // For w = 5, h = 3 the level reads subband first at 3x2, first + 1 at 2x2, first + 2 at
        // 3x1 and first + 3 at 2x1, then continues with 3x2.
        const std::uint32_t lw = (w + 1) >> 1;
        const std::uint32_t lh = (h + 1) >> 1;
        uses.push_back({first, lw, lh});
        uses.push_back({static_cast<std::uint8_t>(first + 1), w >> 1, lh});
        uses.push_back({static_cast<std::uint8_t>(first + 2), lw, h >> 1});
        uses.push_back({static_cast<std::uint8_t>(first + 3), w >> 1, h >> 1});
        w = lw;
        h = lh;
    }
    // Subband 0 has the size left after halving through every level, one-sample levels included.
    uses.push_back({0, w, h});
    return uses;
}

KVStatus Pipe::fetch(std::uint8_t subband, std::uint32_t row, std::uint32_t x0, std::uint32_t x1,
                     SubbandRowSource& source) {
    return source.getSubbandRow(shared_->fetched.data(), subband, row, x0, x1);
}

KVStatus Pipe::coarsestInput(std::uint32_t q, std::uint32_t x0, std::uint32_t x1,
                             SubbandRowSource& source) {
    const std::vector<std::int32_t*>& fetched = shared_->fetched;
    if (singleRefinements_.empty()) {
        KV_RETURN_IF_FAILED(fetch(0, q, x0, x1, source));
        std::copy(fetched.begin(), fetched.end(), input_.begin());
        return KV_OK;
    }
    // When single-sample levels exist, the coarsest low input is one sample, so only row 0, column
    // 0 can be asked for.
    if (q != 0 || x0 != 0 || x1 != 0) return KV_QG3_NOT_FOUND;
    // The sum is built once and reused by every later call.
    if (!singleSampleMade_) {
        KV_RETURN_IF_FAILED(fetch(0, 0, 0, 0, source));
        for (std::uint16_t b = 0; b < bands_; ++b)
            singleSample_[b] = fetched[b] ? fetched[b][0] : 0;
        for (const std::uint8_t refinement : singleRefinements_) {
            KV_RETURN_IF_FAILED(fetch(refinement, 0, 0, 0, source));
            for (std::uint16_t b = 0; b < bands_; ++b)
                if (fetched[b]) singleSample_[b] = wrapAdd(singleSample_[b], fetched[b][0]);
        }
        singleSampleMade_ = true;
    }
    for (std::uint16_t b = 0; b < bands_; ++b)
        input_[b] = singleSample_[b] != 0 ? &singleSample_[b] : nullptr;
    return KV_OK;
}

// Steps level `level` until it holds output row y, pulling the rows of its low input from the
// coarser level (or subband 0) as its steps need them.
KVStatus Pipe::makeRow(std::size_t level, std::uint32_t y, SubbandRowSource& source) {
    PipeSeg& seg = *segs_[level];
    while (!seg.holdsRow(y)) {
        if (seg.isDone()) return KV_QG3_NOT_FOUND;
        const std::int32_t* const* input = nullptr;
        if (seg.needsInput()) {
            const std::uint32_t q = seg.getNextInputRow();
            if (level + 1 < segs_.size()) {
                // The recursive call must come before input_ is filled, because the coarser
                // level's own step fills and uses input_ too.
                KV_RETURN_IF_FAILED(makeRow(level + 1, q, source));
                const PipeSeg& coarser = *segs_[level + 1];
                for (std::uint16_t b = 0; b < bands_; ++b)
                    input_[b] = coarser.getRow(b, q);
            } else {
                // The coarsest level reads subband 0 over the columns of its input window.
                const KVIRect in = seg.getInputWindow().rect;
                KV_RETURN_IF_FAILED(
                    coarsestInput(q, std::uint32_t(in.x0), std::uint32_t(in.x1), source));
            }
            input = input_.data();
        }
        KV_RETURN_IF_FAILED(seg.step(input, source));
    }
    return KV_OK;
}

const std::int32_t* Pipe::row(std::uint16_t band, std::uint32_t y) const {
    // Row parity picks the slot of the pair, so rows 2k and 2k + 1 of the last run stay apart.
    if (segs_.empty()) return rows_.data() + (2 * std::size_t(band) + (y & 1)) * width_;
    const std::int32_t* row = std::as_const(*segs_[0]).getRow(band, y);
    // The zeros row is at least width_ long, so it can stand for a whole zero output row.
    return row != nullptr ? row : shared_->zeros.get();
}

// The finest level's rows are only read here, so the refinement of a reduced resolution is added
// to them in place.
KVStatus Pipe::emitRow(std::uint32_t y, SubbandRowSource& source) {
    const auto x0 = static_cast<std::uint32_t>(window_.rect.x0);
    const auto x1 = static_cast<std::uint32_t>(window_.rect.x1);
    if (segs_.empty()) {
        KV_RETURN_IF_FAILED(coarsestInput(y, x0, x1, source));
        for (std::uint16_t b = 0; b < bands_; ++b) {
            std::int32_t* out = rows_.data() + (2 * std::size_t(b) + (y & 1)) * width_;
            if (input_[b])
                std::copy_n(input_[b], width_, out);
            else
                std::fill_n(out, width_, 0);
        }
    } else {
        KV_RETURN_IF_FAILED(makeRow(0, y, source));
    }
    if (levelsSkipped_ > 0) {
        // The refinement of the first level skipped completes the low band of that level.
        const auto refinement = static_cast<std::uint8_t>(4 * levelsToRun_ + 1);
        // The refinement is fetched over the window's own columns, the same columns as the output
        // row.
        KV_RETURN_IF_FAILED(fetch(refinement, y, x0, x1, source));
        for (std::uint16_t b = 0; b < bands_; ++b) {
            const std::int32_t* __restrict add = shared_->fetched[b];
            if (add == nullptr) continue;
            std::int32_t* __restrict out =
                segs_.empty() ? rows_.data() + (2 * std::size_t(b) + (y & 1)) * width_
                              : segs_[0]->makeRowWritable(b, y);
            for (std::size_t i = 0; i < width_; ++i)
                out[i] = wrapAdd(out[i], add[i]);
        }
    }
    return KV_OK;
}

KVStatus Pipe::run(std::uint32_t ya, std::uint32_t yb, SubbandRowSource& source) {
    if (failure_ != KV_OK) return failure_;
    // With nextRow_ 4, the call (4, 5) is accepted, while (4, 6) spans two pairs and (5, 5) skips
    // row 4.
    if (ya != nextRow_ || yb < ya || std::int64_t(yb) > window_.rect.y1 || (ya >> 1) != (yb >> 1))
        return KV_QG3_NOT_FOUND;
    for (std::uint32_t y = ya; y <= yb; ++y) {
        // Bands reached by data for the first time take their rows here.
        const KVStatus status = kvGuard([&] { return emitRow(y, source); }, KV_QG3_OUT_OF_MEMORY);
        if (status != KV_OK) {
            // The failure is kept, so every later run answers it at once.
            failure_ = status;
            return status;
        }
    }
    // The next call must start right after yb, e.g. at 6 after (4, 5).
    nextRow_ = yb + 1;
    return KV_OK;
}

} // namespace Korvel
