/*
 * Implements one level of the row-pipelined inverse wavelet. PipeSegColumns works out which low
 * and high subband columns a window's output needs and which border samples are mirrored. step()
 * first primes: it fetches the subband rows of the first even row and updates that row vertically.
 * Each later step makes one output pair: it fetches row p + 1 of the refinement and
 * horizontally-high subbands, advances the vertically-high rows, updates the next even row,
 * predicts the odd row, synthesises both horizontally and swaps the spare row with the band's even
 * row. Subband pointers arrive through PipeSegShared::fetched, shared with the other levels, and
 * are copied out before the next fetch.
 */
#include "PipeSeg.h"

#include "SubbandRowSource.h"
#include "WaveletKernels.h"
#include "support/KVStatusGuard.h"

#include <algorithm>
#include <cstring>

namespace Korvel {

PipeSegColumns::PipeSegColumns(const PipeSegWindow& window) {
    const std::int64_t w = window.width;
    // lows is the low column count rounded up and highs the high count rounded down: w = 9 gives 5
    // and 4.
    const std::int64_t lows = (w + 1) >> 1;
    const std::int64_t highs = w >> 1;
    // The synthesis of columns x0..x1 reads the interleaved row from the odd column before x0 to
    // the odd column after x1.
    const std::int64_t x0 = window.rect.x0;
    const std::int64_t x1 = window.rect.x1;
    // left and right are always odd; with w = 10, x0 = 3 and x1 = 6 they are 1 and 7, so first =
    // 1, last = 3, highJFirst = 0, and lows 1..3 and highs 0..3 all lie inside the image.
    const std::int64_t left = x0 - (x0 & 1) - 1;
    const std::int64_t right = x1 + (x1 & 1) + 1;
    const std::int64_t first = (left + 1) / 2;
    const std::int64_t last = (right - 1) / 2;
    const std::int64_t highJFirst = first - 1;
    lowFirst = static_cast<std::uint32_t>(first);
    lowCount = static_cast<std::uint32_t>(last - first + 1);
    // A low index past the image is not fetched: with w = 8 and x1 = 7, last = 4 while lows = 4,
    // so realLows stops one short and mirrorRightLow is set.
    realLows = static_cast<std::uint32_t>(std::min(last, lows - 1) - first + 1);
    mirrorRightLow = last > lows - 1;
    // x0 of 0 or 1 gives left = -1 and highJFirst = -1: high column -1 is mirrored and the real
    // highs start at highOffset 1.
    mirrorLeftHigh = highJFirst < 0;
    // A level one column wide has no high columns, so highFirst and realHighs stay 0.
    if (highs > 0) {
        const std::int64_t firstHigh = std::max<std::int64_t>(highJFirst, 0);
        highFirst = static_cast<std::uint32_t>(firstHigh);
        realHighs = static_cast<std::uint32_t>(std::min(last, highs - 1) - firstHigh + 1);
        highOffset = static_cast<std::uint32_t>(firstHigh - highJFirst);
        mirrorRightHigh = last > highs - 1;
        // Column 2j + 1 beyond the end mirrors column 2(w - 1) - (2j + 1); column -1 is column 1.
        const std::int64_t source = std::max<std::int64_t>(w - 2 - last, 0);
        // Subtracting highJFirst turns the subband index into an index into the split row's high
        // half.
        rightHighSource = static_cast<std::uint32_t>(source - highJFirst);
    }
}

// make_unique of an array value-initialises it, so both rows start as zeros; every band pointer
// starts null.
PipeSegShared::PipeSegShared(std::uint16_t bands, std::size_t rowLength)
    : rowLength(rowLength), zeros(std::make_unique<std::int32_t[]>(rowLength)),
      odd(std::make_unique<std::int32_t[]>(rowLength)), refinement(bands, nullptr),
      highLow(bands, nullptr), lowHigh(bands, nullptr), highHigh(bands, nullptr),
      fetched(bands, nullptr) {}

PipeSeg::PipeSeg(std::uint16_t bands, const PipeSegWindow& window, std::uint8_t firstSubband,
                 std::uint16_t subblockSize, PipeSegShared& shared, const WaveletKernels& kernels)
    : bands_(bands), window_(window), columns_(window), firstSubband_(firstSubband),
      subblockSize_(std::max<std::uint32_t>(subblockSize, 1)), shared_(shared), kernels_(kernels) {
    // Output rows start at column 2 * lowFirst = left + 1, which is x0 when x0 is even and x0 - 1
    // when it is odd.
    outStart_ = static_cast<std::uint32_t>(window.rect.x0 & 1);
    // A level of odd height has one high row fewer than its low rows: height 7 gives 3.
    highRows_ = window.height >> 1;
    // For lowCount 3, realLows 3 and realHighs 4, a band holds 7 + 2 * 5 + 3 + 4 = 24 samples.
    perBand_ = columns_.splitLength() + 2 * std::size_t(columns_.outLength()) + columns_.realLows +
               columns_.realHighs;
    bandRows_.resize(bands);
    spareRow_ = std::make_unique<std::int32_t[]>(columns_.splitLength());
    spare_ = spareRow_.get();
}

PipeSeg::~PipeSeg() = default;

PipeSegWindow PipeSeg::inputWindowOf(const PipeSegWindow& window, const PipeSegColumns& columns) {
    PipeSegWindow input;
    input.width = (window.width + 1) >> 1;
    input.height = (window.height + 1) >> 1;
    input.rect.x0 = static_cast<std::int32_t>(columns.lowFirst);
    input.rect.x1 = static_cast<std::int32_t>(columns.lowFirst + columns.realLows - 1);
    input.rect.y0 = window.rect.y0 >> 1;
    // Output row y1, when odd, needs the even row below it, low row (y1 + 1) / 2, clamped to the
    // last row where the bottom mirrors: height 7 with y1 = 5 reads up to row 3, height 6 with y1
    // = 5 up to row 2.
    input.rect.y1 = std::min<std::int32_t>((window.rect.y1 + 1) >> 1,
                                           static_cast<std::int32_t>(input.height) - 1);
    return input;
}

bool PipeSeg::holdsRow(std::uint32_t y) const {
    return holding_ && (y == 2 * heldPair_ || (holdingOdd_ && y == 2 * heldPair_ + 1));
}

bool PipeSeg::isDone() const {
    // Done once the next pair's even row 2 * nextPair_ lies past the window's last row.
    return primed_ && 2 * std::int64_t(nextPair_) > window_.rect.y1;
}

bool PipeSeg::needsInput() const {
    if (!primed_) return true;
    const std::int64_t p = nextPair_;
    // Input is read only when the next pair needs even row 2p + 2: its odd row is wanted and that
    // even row exists in the level; makePair decides with the same test.
    return 2 * p + 1 <= window_.rect.y1 && 2 * p + 2 <= std::int64_t(window_.height) - 1;
}

std::uint32_t PipeSeg::getNextInputRow() const {
    // Priming reads the low row of the window's first even row; each later step reads the row
    // under the next pair.
    return primed_ ? nextPair_ + 1 : static_cast<std::uint32_t>(window_.rect.y0) >> 1;
}

KVStatus PipeSeg::step(const std::int32_t* const* lowInput, SubbandRowSource& source) {
    return primed_ ? makePair(lowInput, source) : prime(lowInput, source);
}

const std::int32_t* PipeSeg::getRow(std::uint16_t band, std::uint32_t y) const {
    const Band* rows = bandRows_[band].get();
    if (rows == nullptr) return nullptr;
    // The odd row sits in the second output row, outLength samples after the even one.
    return outRows(*rows) + ((y & 1) ? columns_.outLength() : 0) + outStart_;
}

std::int32_t* PipeSeg::makeRowWritable(std::uint16_t band, std::uint32_t y) {
    return outRows(bandRows(band)) + ((y & 1) ? columns_.outLength() : 0) + outStart_;
}

PipeSeg::Band& PipeSeg::bandRows(std::uint16_t band) {
    std::unique_ptr<Band>& rows = bandRows_[band];
    if (!rows) {
        auto made = std::make_unique<Band>();
        // The block is value-initialised, so a new band's even row, output rows and saved rows are
        // all zero.
        made->block = std::make_unique<std::int32_t[]>(perBand_);
        made->even = made->block.get();
        rows = std::move(made);
        // madeBands_ counts the allocated bands for getMemory.
        ++madeBands_;
    }
    return *rows;
}

std::uint64_t PipeSeg::getMemory() const {
    return sizeof(PipeSeg) + std::uint64_t{bandRows_.size()} * sizeof(bandRows_[0]) +
           std::uint64_t{madeBands_} * (sizeof(Band) + perBand_ * sizeof(std::int32_t)) +
           std::uint64_t{columns_.splitLength()} * sizeof(std::int32_t);
}

KVStatus PipeSeg::fetch(std::vector<const std::int32_t*>& rows, std::uint8_t subband,
                        std::uint32_t row, bool high, SubbandRowSource& source) {
    const std::uint32_t first = high ? columns_.highFirst : columns_.lowFirst;
    const std::uint32_t count = high ? columns_.realHighs : columns_.realLows;
    // With count 0, null pointers stand in for the zero rows.
    if (count == 0) {
        // A level one column wide has no high samples: its rows stay zero.
        std::fill(rows.begin(), rows.end(), nullptr);
        return KV_OK;
    }
    std::vector<std::int32_t*>& fetched = shared_.fetched;
    KV_RETURN_IF_FAILED(
        source.getSubbandRow(fetched.data(), subband, row, first, first + count - 1));
    // The pointers are copied out because any later fetch, by this level, another level or the
    // chain, overwrites fetched.
    std::copy(fetched.begin(), fetched.end(), rows.begin());
    return KV_OK;
}

KVStatus PipeSeg::fetchHighRows(std::uint32_t r, bool previous, SubbandRowSource& source) {
    // Only a row that starts a new row of subblocks can move the strips, so only then are the
    // previous rows copied.
    const bool save = previous && r % subblockSize_ == 0;
    // The saved high rows follow the split row and the two output rows in the block: the
    // vertically-high row of the low columns first, then that of the high columns.
    const std::size_t saved = columns_.splitLength() + 2 * std::size_t(columns_.outLength());
    for (std::unique_ptr<Band>& band : bandRows_) {
        if (!band) continue;
        if (previous) {
            band->lhPrev = band->lhCur;
            band->hhPrev = band->hhCur;
        }
        if (save) {
            std::int32_t* savedLH = band->block.get() + saved;
            std::int32_t* savedHH = savedLH + columns_.realLows;
            if (band->lhPrev) {
                std::copy_n(band->lhPrev, columns_.realLows, savedLH);
                band->lhPrev = savedLH;
            }
            if (band->hhPrev) {
                std::copy_n(band->hhPrev, columns_.realHighs, savedHH);
                band->hhPrev = savedHH;
            }
        }
    }
    KV_RETURN_IF_FAILED(
        fetch(shared_.lowHigh, static_cast<std::uint8_t>(firstSubband_ + 2), r, false, source));
    KV_RETURN_IF_FAILED(
        fetch(shared_.highHigh, static_cast<std::uint8_t>(firstSubband_ + 3), r, true, source));
    // A band whose previous rows are not zero has its rows already.
    for (std::uint16_t b = 0; b < bands_; ++b) {
        // A band not made, whose new high rows are both zero, keeps null high rows and stays
        // unmade.
        if (!bandRows_[b] && !shared_.lowHigh[b] && !shared_.highHigh[b]) continue;
        Band& band = bandRows(b);
        band.lhCur = shared_.lowHigh[b];
        band.hhCur = shared_.highHigh[b];
    }
    return KV_OK;
}

// The current high rows (row r - 1) become the previous ones, and row r, or at the bottom the
// mirror of row r - 1, the current ones.
KVStatus PipeSeg::advanceHighRows(std::uint32_t r, SubbandRowSource& source) {
    // At r == highRows_ no subband row exists: with height 7 (3 high rows) even row 6 is updated
    // from high row 2 and its mirror, both row 2.
    if (r < highRows_) return fetchHighRows(r, true, source);
    for (std::unique_ptr<Band>& band : bandRows_)
        if (band) {
            band->lhPrev = band->lhCur;
            band->hhPrev = band->hhCur;
        }
    return KV_OK;
}

void PipeSeg::verticalStep(const Band& rows, std::int32_t* even, std::int32_t* odd,
                           const std::int32_t* evenAbove, const std::int32_t* lowInput,
                           std::uint16_t band) const {
    // The split row holds lowCount lows, then the high half, whose real samples start highOffset
    // in.
    const std::uint32_t h = columns_.lowCount + columns_.highOffset;
    const bool predict = odd != nullptr;
    // update[1] works on the low half with the low input and the refinement, update[0] on the high
    // half with the horizontally-high row and no refinement; the second index picks the kernel
    // that also predicts the odd row.
    kernels_.update[1][predict](even, odd, evenAbove, orZeros(lowInput),
                                orZeros(shared_.refinement[band]), orZeros(rows.lhPrev),
                                orZeros(rows.lhCur), columns_.realLows);
    kernels_.update[0][predict](even + h, predict ? odd + h : nullptr,
                                predict ? evenAbove + h : nullptr, orZeros(shared_.highLow[band]),
                                nullptr, orZeros(rows.hhPrev), orZeros(rows.hhCur),
                                columns_.realHighs);
}

void PipeSeg::synthesize(std::int32_t* split, std::int32_t* out) const {
    const std::uint32_t n = columns_.lowCount;
    std::int32_t* low = split;
    std::int32_t* high = split + n;
    if (columns_.realHighs == 0) {
        // A level one column wide: no high samples, the low sample passes unchanged.
        std::fill_n(high, n + 1, 0);
    } else {
        // Column -1 copies column 1, the first real high.
        if (columns_.mirrorLeftHigh) high[0] = high[1];
        if (columns_.mirrorRightHigh) high[n] = high[columns_.rightHighSource];
    }
    // With w = 8 and x1 = 7, even column 8 mirrors column 6, the low just before it at n - 2.
    if (columns_.mirrorRightLow) low[n - 1] = low[n - 2];
    kernels_.synthesize(low, high, n, out);
}

// A band that no data has reached stays without rows: its even row is zero.
KVStatus PipeSeg::prime(const std::int32_t* const* lowInput, SubbandRowSource& source) {
    // The first even row of the window is 2p, so priming reads row p of the low-row subbands.
    const std::uint32_t p = static_cast<std::uint32_t>(window_.rect.y0) >> 1;
    KV_RETURN_IF_FAILED(fetch(shared_.refinement, firstSubband_, p, false, source));
    KV_RETURN_IF_FAILED(
        fetch(shared_.highLow, static_cast<std::uint8_t>(firstSubband_ + 1), p, true, source));
    // The even row 2p sits between high rows p - 1 and p; the first mirrors itself at the top,
    // the second the first at the bottom of a level of odd height. A level one row high has no
    // high rows: both stay zero.
    if (highRows_ > 0) {
        // Row p - 1 is fetched as the current rows, then the advance makes it previous and row p,
        // or its mirror at the bottom, current.
        if (p > 0) {
            KV_RETURN_IF_FAILED(fetchHighRows(p - 1, false, source));
            KV_RETURN_IF_FAILED(advanceHighRows(p, source));
        } else {
            // At the top, high row -1 mirrors row 0, so both previous and current point at row 0.
            KV_RETURN_IF_FAILED(fetchHighRows(0, false, source));
            for (std::unique_ptr<Band>& band : bandRows_)
                if (band) {
                    band->lhPrev = band->lhCur;
                    band->hhPrev = band->hhCur;
                }
        }
    }
    for (std::uint16_t b = 0; b < bands_; ++b) {
        // An unmade band with a zero low input, refinement and horizontally-high row keeps a zero
        // even row and stays unmade.
        if (!bandRows_[b] && !lowInput[b] && !shared_.refinement[b] && !shared_.highLow[b])
            continue;
        Band& band = bandRows(b);
        // Priming updates the even row in the band's own split row without a predict, as no row
        // lies above it.
        verticalStep(band, band.even, nullptr, nullptr, lowInput[b], b);
    }
    primed_ = true;
    nextPair_ = p;
    return KV_OK;
}

// Each band in turn: the next even row into the spare row and the odd row into the shared one,
// the pair synthesised, then the spare and the band's even row change places.
KVStatus PipeSeg::makePair(const std::int32_t* const* lowInput, SubbandRowSource& source) {
    const std::uint32_t p = nextPair_;
    // With height 6 and p = 2, row 2p + 2 = 6 is past the last row 5, so the odd row 5 takes the
    // mirror branch; with height 7 and p = 3 no odd row 7 exists and only even row 6 is
    // synthesised.
    const bool oddWanted = 2 * std::int64_t(p) + 1 <= window_.rect.y1;
    const bool last = 2 * std::int64_t(p) + 2 > std::int64_t(window_.height) - 1;
    const bool next = oddWanted && !last;
    if (next) {
        KV_RETURN_IF_FAILED(fetch(shared_.refinement, firstSubband_, p + 1, false, source));
        KV_RETURN_IF_FAILED(fetch(shared_.highLow, static_cast<std::uint8_t>(firstSubband_ + 1),
                                  p + 1, true, source));
        // After the advance, the previous high rows are row p, which predicts odd row 2p + 1, and
        // the current ones are row p + 1.
        KV_RETURN_IF_FAILED(advanceHighRows(p + 1, source));
    }
    const std::uint32_t h = columns_.lowCount + columns_.highOffset;
    std::int32_t* const odd = shared_.odd.get();
    for (std::uint16_t b = 0; b < bands_; ++b) {
        // An unmade band with no new data has zero rows; its high rows are null, so its odd row
        // would be zero too, and getRow answers null for it.
        if (!bandRows_[b] &&
            (!next || (!lowInput[b] && !shared_.refinement[b] && !shared_.highLow[b])))
            continue;
        Band& band = bandRows(b);
        std::int32_t* const even = band.even;
        std::int32_t* const out = outRows(band);
        if (next) {
            // The odd row is predicted from the band's even row above before that row is
            // synthesised below.
            verticalStep(band, spare_, odd, even, lowInput[b], b);
        } else if (oddWanted) {
            // The last odd row of a level of even height: the even row below mirrors the one
            // above.
            kernels_.predict(odd, orZeros(band.lhCur), even, even, columns_.realLows);
            kernels_.predict(odd + h, orZeros(band.hhCur), even + h, even + h, columns_.realHighs);
        }
        synthesize(even, out);
        // The odd row lives in the shared row, so it is synthesised before the next band
        // overwrites it.
        if (oddWanted) synthesize(odd, out + columns_.outLength());
        if (next) {
            // The freshly updated even row 2p + 2 becomes the band's own, and its old row becomes
            // the spare for the next band.
            band.even = spare_;
            spare_ = even;
        }
    }
    holding_ = true;
    holdingOdd_ = oddWanted;
    heldPair_ = p;
    // The pair just made stays held until the next step, which then makes pair p + 1.
    ++nextPair_;
    return KV_OK;
}

} // namespace Korvel
