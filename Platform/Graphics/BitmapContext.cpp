#include "Platform/Graphics/BitmapContext.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Platform/Core/Checked.hpp"
#include "Platform/Graphics/PixelLayout.hpp"

namespace platform::graphics {

namespace {

bool isDrawableLayout(ImageAlphaInfo info) {
    switch (info) {
    case ImageAlphaInfo::premultipliedLast:
    case ImageAlphaInfo::premultipliedFirst:
    case ImageAlphaInfo::noneSkipLast:
    case ImageAlphaInfo::noneSkipFirst:
        return true;
    case ImageAlphaInfo::none:
    case ImageAlphaInfo::last:
    case ImageAlphaInfo::first:
    case ImageAlphaInfo::only:
        return false;
    }
    return false;
}

// One source pixel's share in a destination pixel along one axis.
struct Tap {
    std::int64_t index;
    float weight;
};

// One destination pixel along one axis: how much of it the rectangle covers and the source pixels
// it is made of.
struct Sample {
    std::int64_t target;
    float coverage;
    std::vector<Tap> taps;
};

// The destination pixels from `start` over `length` (clipped to `targetCount`) and their source
// pixels among `sourceCount`. A shrinking image is averaged over the source area each destination
// pixel covers; a growing one blends the two nearest source pixels. At the same size on whole
// pixels every destination pixel is exactly its source pixel.
std::vector<Sample> plan(double start, double length, std::int64_t sourceCount, std::int64_t targetCount,
                         bool nearest) {
    std::vector<Sample> samples;
    const double end = start + length;
    const double scale = static_cast<double>(sourceCount) / length;
    const double last = static_cast<double>(sourceCount - 1);
    const double firstPixel = std::max(0.0, std::floor(start));
    const double endPixel = std::min(static_cast<double>(targetCount), std::ceil(end));
    for (double pixel = firstPixel; pixel < endPixel; pixel += 1) {
        const double low = std::max(pixel, start);
        const double high = std::min(pixel + 1, end);
        if (!(high > low))
            continue;
        Sample sample{*exactInteger<std::int64_t>(pixel), static_cast<float>(high - low), {}};
        // The covered part of the destination pixel, in source pixels.
        const double from = (low - start) * scale;
        const double to = (high - start) * scale;
        const double centre = (from + to) / 2;
        const auto add = [&](double index, double weight) {
            if (weight > 0)
                sample.taps.push_back({*exactInteger<std::int64_t>(index), static_cast<float>(weight)});
        };
        if (nearest) {
            add(std::clamp(std::floor(centre), 0.0, last), 1.0);
        } else if (scale > 1) {
            for (double index = std::max(0.0, std::floor(from)); index <= std::min(last, std::ceil(to) - 1);
                 index += 1) {
                add(index, std::min(index + 1, to) - std::max(index, from));
            }
        } else {
            for (double index = std::max(0.0, std::floor(centre - 0.5));
                 index <= std::min(last, std::floor(centre + 0.5)); index += 1) {
                add(index, 1.0 - std::fabs(index + 0.5 - centre));
            }
        }
        if (sample.taps.empty())
            add(std::clamp(std::floor(centre), 0.0, last), 1.0);
        float total = 0;
        for (const Tap& tap : sample.taps)
            total += tap.weight;
        for (Tap& tap : sample.taps)
            tap.weight /= total;
        samples.push_back(std::move(sample));
    }
    return samples;
}

using detail::FixedPixelLayout;
using detail::VariablePixelLayout;
using detail::withFourByteLayout;

template <typename F> void withDrawableLayout(ImageAlphaInfo info, F&& body) {
    switch (info) {
    case ImageAlphaInfo::premultipliedLast:
        return body(FixedPixelLayout<ImageAlphaInfo::premultipliedLast>{});
    case ImageAlphaInfo::premultipliedFirst:
        return body(FixedPixelLayout<ImageAlphaInfo::premultipliedFirst>{});
    case ImageAlphaInfo::noneSkipLast:
        return body(FixedPixelLayout<ImageAlphaInfo::noneSkipLast>{});
    case ImageAlphaInfo::noneSkipFirst:
        return body(FixedPixelLayout<ImageAlphaInfo::noneSkipFirst>{});
    case ImageAlphaInfo::none:
    case ImageAlphaInfo::last:
    case ImageAlphaInfo::first:
    case ImageAlphaInfo::only:
        return body(VariablePixelLayout{info});
    }
    return body(VariablePixelLayout{info});
}

// Four components of one pixel as floats, in the order they are stored.
using StoredPixelLanes = float __attribute__((vector_size(16)));
using StoredPixelBytes = std::uint8_t __attribute__((vector_size(4)));

#if defined(__SSE2__)
// One pixel's four bytes widened byte to word to double word, one lane each.
inline __m128i widenedPixel(const std::uint8_t* pixel) {
    std::int32_t packed = 0;
    std::memcpy(&packed, pixel, sizeof packed);
    const __m128i zero = _mm_setzero_si128();
    const __m128i words = _mm_unpacklo_epi8(_mm_cvtsi32_si128(packed), zero);
    return _mm_unpacklo_epi16(words, zero);
}

// Four lanes, each within 0...255, stored as one pixel's four bytes.
inline void storeNarrowedPixel(std::uint8_t* pixel, __m128i lanes) {
    const __m128i words = _mm_packs_epi32(lanes, lanes);
    const std::int32_t packed = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
    std::memcpy(pixel, &packed, sizeof packed);
}
#endif

inline StoredPixelLanes storedPixelLanes(const std::uint8_t* pixel) {
#if defined(__SSE2__)
    // Widened and converted in one go; the compiler's own conversion of a byte vector goes one
    // component at a time.
    return StoredPixelLanes(_mm_cvtepi32_ps(widenedPixel(pixel)));
#else
    StoredPixelBytes bytes;
    std::memcpy(&bytes, pixel, sizeof bytes);
    return __builtin_convertvector(bytes, StoredPixelLanes);
#endif
}

// The four lanes rounded to bytes and stored, each as `detail::roundedComponent` rounds one.
inline void storeRoundedPixelLanes(std::uint8_t* pixel, StoredPixelLanes lanes) {
#if defined(__SSE2__)
    const __m128 values = __m128(lanes);
    const __m128i rounded = _mm_cvttps_epi32(_mm_add_ps(values, _mm_set1_ps(0.5F)));
    // A value not above 0 (NaN too) gives 0 and one from 255 up gives 255, whatever the
    // conversion made of it.
    const __m128i positive = _mm_castps_si128(_mm_cmpgt_ps(values, _mm_setzero_ps()));
    const __m128i full = _mm_castps_si128(_mm_cmpge_ps(values, _mm_set1_ps(255.0F)));
    const __m128i clamped = _mm_or_si128(_mm_andnot_si128(full, _mm_and_si128(rounded, positive)),
                                         _mm_and_si128(full, _mm_set1_epi32(255)));
    storeNarrowedPixel(pixel, clamped);
#else
    for (int lane = 0; lane < 4; ++lane)
        pixel[lane] = detail::roundedComponent(lanes[lane]);
#endif
}

// A source pixel's four components as floats in the target's order: as stored, or, when the
// source keeps its alpha byte at the other end, moved round to the target's end.
template <bool ReorderSource>
inline StoredPixelLanes sourcePixelLanes(const std::uint8_t* pixel, bool alphaFirst) {
    if constexpr (!ReorderSource) {
        return storedPixelLanes(pixel);
    } else {
        const std::uint8_t reordered[4] = {alphaFirst ? pixel[1] : pixel[3], alphaFirst ? pixel[2] : pixel[0],
                                           alphaFirst ? pixel[3] : pixel[1],
                                           alphaFirst ? pixel[0] : pixel[2]};
        return storedPixelLanes(reordered);
    }
}

// The four components of up to four pixels summed, as whole numbers.
#if defined(__SSE2__)
using PixelSums = __m128i;

inline PixelSums addedPixel(PixelSums sums, const std::uint8_t* pixel) {
    return _mm_add_epi32(sums, widenedPixel(pixel));
}

// Sums of a source whose alpha byte is at the other end, in the target's order.
inline PixelSums reorderedSums(PixelSums sums, bool alphaFirst) {
    return alphaFirst ? _mm_shuffle_epi32(sums, _MM_SHUFFLE(0, 3, 2, 1)) : _mm_shuffle_epi32(sums, _MM_SHUFFLE(2, 1, 0, 3));
}

inline int sumLane(PixelSums sums, int lane) {
    alignas(16) std::int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sums);
    return lanes[lane];
}

inline StoredPixelLanes sumLanes(PixelSums sums) { return StoredPixelLanes(_mm_cvtepi32_ps(sums)); }

// Each sum divided by 2^shift, rounded half up, stored as bytes (every mean is within 0...255).
inline void storeRoundedMean(std::uint8_t* pixel, PixelSums sums, int shift) {
    const __m128i half = _mm_set1_epi32((1 << shift) >> 1);
    storeNarrowedPixel(pixel, _mm_srl_epi32(_mm_add_epi32(sums, half), _mm_cvtsi32_si128(shift)));
}
#else
struct PixelSums {
    std::int32_t lanes[4] = {0, 0, 0, 0};
};

inline PixelSums addedPixel(PixelSums sums, const std::uint8_t* pixel) {
    for (int lane = 0; lane < 4; ++lane)
        sums.lanes[lane] += pixel[lane];
    return sums;
}

inline PixelSums reorderedSums(PixelSums sums, bool alphaFirst) {
    PixelSums moved;
    for (int lane = 0; lane < 4; ++lane)
        moved.lanes[lane] = sums.lanes[alphaFirst ? (lane + 1) % 4 : (lane + 3) % 4];
    return moved;
}

inline int sumLane(PixelSums sums, int lane) { return sums.lanes[lane]; }

inline StoredPixelLanes sumLanes(PixelSums sums) {
    return StoredPixelLanes{static_cast<float>(sums.lanes[0]), static_cast<float>(sums.lanes[1]),
                            static_cast<float>(sums.lanes[2]), static_cast<float>(sums.lanes[3])};
}

inline void storeRoundedMean(std::uint8_t* pixel, PixelSums sums, int shift) {
    for (int lane = 0; lane < 4; ++lane)
        pixel[lane] = static_cast<std::uint8_t>((sums.lanes[lane] + ((1 << shift) >> 1)) >> shift);
}
#endif

#if defined(__SSE2__)
// Two neighbouring destination pixels of a two-by-two box, when both are opaque: the eight source
// pixels (four from `top`, the four under them from `bottom`) summed in 16-bit lanes (no sum
// passes 4 × 255) and each mean stored rounded half up, as storeRoundedMean does. False, with
// nothing stored, when either mean is translucent.
inline bool storedTwoOpaqueQuarterMeans(std::uint8_t* to, const std::uint8_t* top, const std::uint8_t* bottom,
                                        int alphaLane) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i upper = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top));
    const __m128i lower = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom));
    const __m128i left = _mm_add_epi16(_mm_unpacklo_epi8(upper, zero), _mm_unpacklo_epi8(lower, zero));
    const __m128i right = _mm_add_epi16(_mm_unpackhi_epi8(upper, zero), _mm_unpackhi_epi8(lower, zero));
    // Lanes 0-3 the first destination pixel's sums, lanes 4-7 the second's.
    const __m128i sums = _mm_unpacklo_epi64(_mm_add_epi16(left, _mm_srli_si128(left, 8)),
                                            _mm_add_epi16(right, _mm_srli_si128(right, 8)));
    const int full = _mm_movemask_epi8(_mm_cmpeq_epi16(sums, _mm_set1_epi16(4 * 255)));
    const int alphas = (3 << (2 * alphaLane)) | (3 << (2 * (alphaLane + 4)));
    if ((full & alphas) != alphas)
        return false;
    const __m128i means = _mm_srli_epi16(_mm_add_epi16(sums, _mm_set1_epi16(2)), 2);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm_packus_epi16(means, means));
    return true;
}
#endif

// How many source pixels each destination pixel along an axis is made of, when the draw is a
// whole-pixel box along it: consecutive destination pixels, each wholly covered and made of the
// next 1 (the same size) or 2 (exactly half the size, as a capture at half its backing scale)
// source pixels at equal weight. 0 for any other draw.
int wholePixelBoxFactor(const std::vector<Sample>& samples) {
    const Sample& first = samples.front();
    const std::size_t factor = first.taps.size();
    if (factor != 1 && factor != 2)
        return 0;
    const float weight = factor == 1 ? 1.0F : 0.5F;
    for (std::size_t index = 0; index < samples.size(); ++index) {
        const Sample& sample = samples[index];
        if (sample.coverage != 1.0F || sample.taps.size() != factor ||
            sample.target != first.target + static_cast<std::int64_t>(index)) {
            return 0;
        }
        for (std::size_t tap = 0; tap < factor; ++tap) {
            if (sample.taps[tap].weight != weight ||
                sample.taps[tap].index != first.taps.front().index + static_cast<std::int64_t>(index * factor + tap))
                return 0;
        }
    }
    return static_cast<int>(factor);
}

// A source whose stored components are premultiplied colour drawn into a premultiplied target:
// every component is then read, summed and blended exactly as `detail::premultipliedColor` and
// `detail::blendOver` do, one lane each, with the four lanes done together. A source of the other
// component order has its components moved into the target's order as they are read, which
// changes no value; `ReorderSource` says so.
template <ImageAlphaInfo Info, bool ReorderSource>
void drawSampledPremultipliedPixels(const Image& image, const std::vector<Sample>& columns,
                                    const std::vector<Sample>& rows, std::uint8_t* targetPixels,
                                    std::int64_t targetBytesPerRow) {
    static_assert(Info == ImageAlphaInfo::premultipliedFirst || Info == ImageAlphaInfo::premultipliedLast);
    constexpr int kAlphaLane = Info == ImageAlphaInfo::premultipliedFirst ? 0 : 3;
    // The source's alpha byte is first exactly when the target's is not, if it is reordered.
    constexpr bool kSourceAlphaFirst = (Info == ImageAlphaInfo::premultipliedFirst) != ReorderSource;
    const std::int64_t firstColumn = columns.front().taps.front().index;
    const std::int64_t endColumn = columns.back().taps.back().index + 1;
    const std::uint8_t* sourcePixels = image.data().data();
    const std::int64_t sourceBytesPerRow = image.bytesPerRow();
    const int boxColumns = wholePixelBoxFactor(columns);
    const int boxRows = boxColumns == 0 ? 0 : wholePixelBoxFactor(rows);
    if (boxRows != 0) {
        // Each destination pixel is the plain mean of at most four source pixels. The sums below
        // then hold it exactly (halves and quarters of whole numbers), so it is taken from whole
        // numbers here. An opaque mean leaves nothing of what is under it and rounds to the
        // integer mean rounded half up; only a translucent one is blended, as below.
        const int count = boxColumns * boxRows;
        const int shift = count == 1 ? 0 : count == 2 ? 1 : 2;
        const float share = 1.0F / static_cast<float>(count);
        const auto width = static_cast<std::int64_t>(columns.size());
        for (const Sample& row : rows) {
            const std::uint8_t* top = sourcePixels + row.taps.front().index * sourceBytesPerRow + firstColumn * 4;
            std::uint8_t* to = targetPixels + row.target * targetBytesPerRow + columns.front().target * 4;
            const auto drawPixel = [&](std::int64_t column, std::uint8_t* pixel) {
                // The sums of the four components, in the target's order.
                PixelSums sums{};
                for (int down = 0; down < boxRows; ++down) {
                    const std::uint8_t* from = top + down * sourceBytesPerRow + column * boxColumns * 4;
                    for (int across = 0; across < boxColumns; ++across, from += 4)
                        sums = addedPixel(sums, from);
                }
                if constexpr (ReorderSource)
                    sums = reorderedSums(sums, kSourceAlphaFirst);
                if (sumLane(sums, kAlphaLane) == 255 * count) {
                    storeRoundedMean(pixel, sums, shift);
                    return;
                }
                const StoredPixelLanes colour = sumLanes(sums) * share;
                const float remaining = 1.0F - colour[kAlphaLane] / 255.0F;
                storeRoundedPixelLanes(pixel, colour + storedPixelLanes(pixel) * remaining);
            };
            std::int64_t column = 0;
#if defined(__SSE2__)
            // The shrink of a capture to half its backing scale: two pixels at a time while they
            // are opaque.
            if (!ReorderSource && count == 4) {
                for (; column + 1 < width; column += 2, to += 8) {
                    const std::uint8_t* from = top + column * 8;
                    if (!storedTwoOpaqueQuarterMeans(to, from, from + sourceBytesPerRow, kAlphaLane)) {
                        drawPixel(column, to);
                        drawPixel(column + 1, to + 4);
                    }
                }
            }
#endif
            for (; column < width; ++column, to += 4)
                drawPixel(column, to);
        }
        return;
    }
    std::vector<StoredPixelLanes> line(static_cast<std::size_t>(endColumn - firstColumn));
    for (const Sample& row : rows) {
        std::fill(line.begin(), line.end(), StoredPixelLanes{});
        for (const Tap& tap : row.taps) {
            const std::uint8_t* sourceRow = sourcePixels + tap.index * sourceBytesPerRow + firstColumn * 4;
            for (std::size_t column = 0; column < line.size(); ++column)
                line[column] +=
                    tap.weight * sourcePixelLanes<ReorderSource>(sourceRow + column * 4, kSourceAlphaFirst);
        }
        std::uint8_t* targetRow = targetPixels + row.target * targetBytesPerRow;
        for (const Sample& column : columns) {
            StoredPixelLanes colour{};
            for (const Tap& tap : column.taps)
                colour += tap.weight * line[static_cast<std::size_t>(tap.index - firstColumn)];
            const float coverage = row.coverage * column.coverage;
            std::uint8_t* target = targetRow + column.target * 4;
            const StoredPixelLanes under = storedPixelLanes(target);
            const float remaining = 1.0F - colour[kAlphaLane] * coverage / 255.0F;
            const StoredPixelLanes blended = colour * coverage + under * remaining;
            storeRoundedPixelLanes(target, blended);
        }
    }
}

// The same, with the source's component order chosen at run time.
template <ImageAlphaInfo Info>
void drawSampledPremultipliedPixels(bool reorderSource, const Image& image, const std::vector<Sample>& columns,
                                    const std::vector<Sample>& rows, std::uint8_t* targetPixels,
                                    std::int64_t targetBytesPerRow) {
    if (reorderSource)
        drawSampledPremultipliedPixels<Info, true>(image, columns, rows, targetPixels, targetBytesPerRow);
    else
        drawSampledPremultipliedPixels<Info, false>(image, columns, rows, targetPixels, targetBytesPerRow);
}

// The sampled image blended into the target rows: each destination row's source rows are summed
// into one line of premultiplied colour (tap by tap, from zero), each destination pixel's source
// columns are summed from that line the same way, and the sum is blended over the pixel at the
// row's and the column's coverage.
template <typename SourceLayout, typename TargetLayout>
void drawSampledPixels(const Image& image, const std::vector<Sample>& columns,
                       const std::vector<Sample>& rows, std::uint8_t* targetPixels,
                       std::int64_t targetBytesPerRow, SourceLayout sourceLayout, TargetLayout targetLayout) {
    const std::int64_t firstColumn = columns.front().taps.front().index;
    const std::int64_t endColumn = columns.back().taps.back().index + 1;
    const std::uint8_t* sourcePixels = image.data().data();
    const std::int64_t sourceBytesPerRow = image.bytesPerRow();
    std::vector<std::array<float, 4>> line(static_cast<std::size_t>(endColumn - firstColumn));
    for (const Sample& row : rows) {
        const Tap* taps = row.taps.data();
        const std::size_t tapCount = row.taps.size();
        for (std::int64_t column = firstColumn; column < endColumn; ++column) {
            std::array<float, 4> into{};
            for (std::size_t t = 0; t < tapCount; ++t) {
                const auto colour = detail::premultipliedColor(
                    sourcePixels + taps[t].index * sourceBytesPerRow + column * 4, sourceLayout());
                const float weight = taps[t].weight;
                for (std::size_t c = 0; c < 4; ++c)
                    into[c] += weight * colour[c];
            }
            line[static_cast<std::size_t>(column - firstColumn)] = into;
        }
        std::uint8_t* targetRow = targetPixels + row.target * targetBytesPerRow;
        for (const Sample& column : columns) {
            std::array<float, 4> colour{};
            for (const Tap& tap : column.taps) {
                const auto& from = line[static_cast<std::size_t>(tap.index - firstColumn)];
                for (std::size_t c = 0; c < 4; ++c)
                    colour[c] += tap.weight * from[c];
            }
            detail::blendOver(targetRow + column.target * 4, targetLayout(), colour,
                              row.coverage * column.coverage);
        }
    }
}

} // namespace

std::optional<BitmapContext> BitmapContext::make(std::int64_t width, std::int64_t height,
                                                 std::int64_t bitsPerComponent, std::int64_t bytesPerRow,
                                                 ColorSpace space, std::uint32_t bitmapInfo) {
    if (width <= 0 || height <= 0 || bitsPerComponent != 8 ||
        (space != ColorSpace::deviceRGB && space != ColorSpace::sRGB))
        return std::nullopt;
    const auto pixelCount = checkedMultiply(width, height);
    if (!pixelCount || *pixelCount > kMaximumImagePixelCount)
        return std::nullopt;
    if ((bitmapInfo & ~kBitmapAlphaInfoMask) != 0)
        return std::nullopt;
    const auto alphaInfo = fromRawValue<ImageAlphaInfo>(std::int64_t{bitmapInfo});
    if (!alphaInfo || !isDrawableLayout(*alphaInfo))
        return std::nullopt;
    const std::int64_t rowBytes = bytesPerRow == 0 ? width * 4 : bytesPerRow;
    const auto size = checkedMultiply(rowBytes, height);
    if (rowBytes < width * 4 || !size || *size > kMaximumImagePixelCount * 4)
        return std::nullopt;
    try {
        return BitmapContext(width, height, rowBytes, *alphaInfo);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

BitmapContext::BitmapContext(std::int64_t width, std::int64_t height, std::int64_t bytesPerRow,
                             ImageAlphaInfo alphaInfo)
    : width_(width), height_(height), bytesPerRow_(bytesPerRow), alphaInfo_(alphaInfo),
      pixels_(static_cast<std::size_t>(bytesPerRow * height), 0) {}

void BitmapContext::fill(Rect rect, PixelColor colour) {
    // One pixel of the colour (straight), scaled over the rectangle: the same coverage and blending
    // as any drawing.
    const auto pixel = Image::make(1, 1, ImageAlphaInfo::last, 4,
                                   Bytes{colour.red, colour.green, colour.blue, colour.alpha});
    const InterpolationQuality quality = quality_;
    quality_ = InterpolationQuality::none;
    draw(*pixel, rect);
    quality_ = quality;
}

void BitmapContext::draw(const Image& image, Rect rect) {
    if (rect.isNull())
        return;
    const Rect r = rect.standardized();
    if (!std::isfinite(r.minX()) || !std::isfinite(r.minY()) || !std::isfinite(r.maxX()) ||
        !std::isfinite(r.maxY()) || !(r.width() > 0) || !(r.height() > 0)) {
        return;
    }

    const bool nearest = quality_ == InterpolationQuality::none;
    const std::vector<Sample> columns = plan(r.minX(), r.width(), image.width(), width_, nearest);
    const std::vector<Sample> rows = plan(r.minY(), r.height(), image.height(), height_, nearest);
    if (!columns.empty() && !rows.empty()) {
        // A straight image whose pixels are all opaque counts as premultiplied: its stored colour is
        // its premultiplied colour (`detail::premultipliedColor` multiplies by 255 / 255, exactly 1),
        // so it draws through the premultiplied path with the same result bit for bit. The pixels
        // are looked at only when the target is premultiplied.
        const ImageAlphaInfo source = image.alphaInfo();
        const bool premultipliedTarget = detail::isPremultiplied(alphaInfo_);
        const bool premultipliedSource =
            premultipliedTarget && (detail::isPremultiplied(source) ||
                                    ((source == ImageAlphaInfo::first || source == ImageAlphaInfo::last) &&
                                     detail::everyPixelOpaque(image)));
        const bool reorder = detail::alphaByteFirst(source) != detail::alphaByteFirst(alphaInfo_);
        if (premultipliedSource && alphaInfo_ == ImageAlphaInfo::premultipliedFirst) {
            drawSampledPremultipliedPixels<ImageAlphaInfo::premultipliedFirst>(reorder, image, columns, rows,
                                                                              pixels_.data(), bytesPerRow_);
        } else if (premultipliedSource && alphaInfo_ == ImageAlphaInfo::premultipliedLast) {
            drawSampledPremultipliedPixels<ImageAlphaInfo::premultipliedLast>(reorder, image, columns, rows,
                                                                             pixels_.data(), bytesPerRow_);
        } else {
            withFourByteLayout(image.alphaInfo(), [&](auto sourceLayout) {
                withDrawableLayout(alphaInfo_, [&](auto targetLayout) {
                    drawSampledPixels(image, columns, rows, pixels_.data(), bytesPerRow_, sourceLayout,
                                      targetLayout);
                });
            });
        }
    }

    const double scaleX = r.width() / static_cast<double>(image.width());
    const double scaleY = r.height() / static_cast<double>(image.height());
    const Rect bounds(0, 0, static_cast<double>(width_), static_cast<double>(height_));
    for (const TextRun& run : image.textLayer()) {
        const Rect b = run.bounds.standardized();
        const Rect scaled(r.minX() + b.minX() * scaleX, r.minY() + b.minY() * scaleY, b.width() * scaleX,
                          b.height() * scaleY);
        if (!std::isfinite(scaled.maxX()) || !std::isfinite(scaled.maxY()))
            continue;
        if (scaled.intersection(bounds).isEmpty())
            continue;
        textLayer_.push_back({run.text, scaled});
    }
}

void BitmapContext::blendOver(std::uint8_t* target, const std::array<float, 4>& premultiplied,
                              float coverage) {
    detail::blendOver(target, alphaInfo_, premultiplied, coverage);
}

std::shared_ptr<const Image> BitmapContext::makeImage() const {
    try {
        return Image::make(width_, height_, alphaInfo_, bytesPerRow_, pixels_, textLayer_);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace platform::graphics
