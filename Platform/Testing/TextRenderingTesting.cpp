/*
 * Scores how well the ink in an image matches text rasterised by a face, and finds the box around
 * pixels that a predicate accepts. For the score, both sides become an InkGrid: one from where
 * each pixel lies between paper and ink, the other from the face's coverage mask averaged in
 * blocks. Every block phase is then tried at nine alignments, and the lowest mismatch wins. Input
 * that cannot be compared, such as ink equal to paper or an area without solid ink, scores 1, the
 * worst value.
 */
#include "Platform/Testing/TextRenderingTesting.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace platform::testing {

namespace {

// The whole pixels of `area` that lie on `image`.
struct PixelBox {
    std::int64_t minX = 0;
    std::int64_t minY = 0;
    std::int64_t maxX = 0; // exclusive
    std::int64_t maxY = 0; // exclusive
};

// Rounds outwards, so a pixel the area only partly covers counts: x from 2.3 to 5.1 gives 2 to 6
// exclusive, pixels 2 to 5. An area wholly beyond an edge has both ends clamped to the same value,
// which leaves the box empty.
PixelBox pixelsOf(const graphics::Image& image, const Rect& area) {
    const auto clamp = [](double value, std::int64_t limit) {
        return std::clamp(static_cast<std::int64_t>(std::floor(value)), std::int64_t{0}, limit);
    };
    return {clamp(area.minX(), image.width()), clamp(area.minY(), image.height()),
            clamp(std::ceil(area.maxX()), image.width()), clamp(std::ceil(area.maxY()), image.height())};
}

// A grid of ink, 0 to 255, with the bounding box of its solid part (at least half covered).
struct InkGrid {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::vector<int> ink;
    // -1 stands for no solid pixel found, as real positions start at 0.
    std::int64_t solidMinX = -1;
    std::int64_t solidMinY = -1;

    int at(std::int64_t x, std::int64_t y) const {
        // Reads outside the grid count as blank, which alignedMismatch relies on when the two
        // grids do not overlap fully.
        if (x < 0 || y < 0 || x >= width || y >= height)
            return 0;
        return ink[static_cast<std::size_t>(y * width + x)];
    }
    // Call it once the ink is filled in. The smallest x and the smallest y may come from different
    // pixels, so the corner itself can be blank. Faint edge pixels below 128 do not move it.
    void findSolid() {
        for (std::int64_t y = 0; y < height; ++y) {
            for (std::int64_t x = 0; x < width; ++x) {
                if (at(x, y) < 128)
                    continue;
                solidMinX = solidMinX < 0 ? x : std::min(solidMinX, x);
                solidMinY = solidMinY < 0 ? y : std::min(solidMinY, y);
            }
        }
    }
};

int componentOf(graphics::PixelColor colour, int index) {
    switch (index) {
    case 0:
        return colour.red;
    case 1:
        return colour.green;
    default:
        return colour.blue;
    }
}

// `mask` as a raster drawn at `factor` times the image's resolution and shrunk to it shows it:
// each pixel the average of a `factor` × `factor` block, the blocks starting `phaseX` and
// `phaseY` pixels before the mask's first column and row.
InkGrid reduced(const graphics::TextCoverage& mask, std::int64_t factor, std::int64_t phaseX,
                std::int64_t phaseY) {
    // Rounded up so that a partial last block gets a pixel: a mask 10 wide at factor 4 and phase 3
    // needs (10 + 3 + 3) / 4 = 4 columns.
    InkGrid grid{(mask.width + phaseX + factor - 1) / factor,
                 (mask.height + phaseY + factor - 1) / factor,
                 {},
                 -1,
                 -1};
    grid.ink.assign(static_cast<std::size_t>(grid.width * grid.height), 0);
    for (std::int64_t y = 0; y < mask.height; ++y) {
        for (std::int64_t x = 0; x < mask.width; ++x) {
            grid.ink[static_cast<std::size_t>((y + phaseY) / factor * grid.width + (x + phaseX) / factor)] +=
                mask.coverage[static_cast<std::size_t>(y * mask.width + x)];
        }
    }
    // Divides by the full block even at the mask's edges, so the part of a block outside the mask
    // counts as blank. One pixel of 255 in a 2 × 2 block gives 63.75, rounded to 64.
    for (int& value : grid.ink)
        value =
            static_cast<int>(std::lround(static_cast<double>(value) / static_cast<double>(factor * factor)));
    return grid;
}

// The share of all ink on which `shown` and `drawn` disagree, with their solid parts' corners
// aligned give or take a pixel either way; the best of those nine alignments.
double alignedMismatch(const InkGrid& shown, const InkGrid& drawn) {
    double best = 1;
    for (std::int64_t dy = -1; dy <= 1; ++dy) {
        for (std::int64_t dx = -1; dx <= 1; ++dx) {
            // The face's pixel (x, y) falls on the image's (x + offsetX, y + offsetY).
            const std::int64_t offsetX = shown.solidMinX - drawn.solidMinX + dx;
            const std::int64_t offsetY = shown.solidMinY - drawn.solidMinY + dy;
            // The range spans both grids, so ink that one has beyond the other's edge counts as a
            // difference.
            const std::int64_t fromX = std::min<std::int64_t>(0, offsetX);
            const std::int64_t fromY = std::min<std::int64_t>(0, offsetY);
            const std::int64_t toX = std::max(shown.width, offsetX + drawn.width);
            const std::int64_t toY = std::max(shown.height, offsetY + drawn.height);
            double differing = 0;
            double total = 0;
            for (std::int64_t y = fromY; y < toY; ++y) {
                for (std::int64_t x = fromX; x < toX; ++x) {
                    const int a = shown.at(x, y);
                    const int b = drawn.at(x - offsetX, y - offsetY);
                    differing += std::abs(a - b);
                    // Taking the larger value keeps the ratio between 0 and 1: 200 against 150
                    // adds 50 to differing and 200 to total, while ink on one side only adds the
                    // same to both.
                    total += std::max(a, b);
                }
            }
            if (total > 0)
                best = std::min(best, differing / total);
        }
    }
    return best;
}

} // namespace

double textInkMismatch(const graphics::Image& image, const Rect& area, const graphics::TextFace& face,
                       std::string_view text, double size, graphics::PixelColor ink,
                       graphics::PixelColor paper, int oversampling) {
    if (oversampling < 1)
        return 1;
    int component = 0;
    for (int index = 1; index < 3; ++index) {
        if (std::abs(componentOf(ink, index) - componentOf(paper, index)) >
            std::abs(componentOf(ink, component) - componentOf(paper, component)))
            component = index;
    }
    // Negative when the ink is darker than the paper; the signs cancel in the division below. For
    // black on white the span is -255, and a pixel of 55 gives (55 - 255) * 255 / -255 = 200.
    const int span = componentOf(ink, component) - componentOf(paper, component);
    if (span == 0)
        return 1;

    const PixelBox box = pixelsOf(image, area);
    InkGrid shown{box.maxX - box.minX, box.maxY - box.minY, {}, -1, -1};
    shown.ink.reserve(static_cast<std::size_t>(std::max<std::int64_t>(0, shown.width * shown.height)));
    for (std::int64_t y = box.minY; y < box.maxY; ++y) {
        for (std::int64_t x = box.minX; x < box.maxX; ++x) {
            const int value =
                (componentOf(image.pixel(x, y), component) - componentOf(paper, component)) * 255 / span;
            // Clamped because a pixel can lie beyond the ink colour or on the far side of the
            // paper colour.
            shown.ink.push_back(std::clamp(value, 0, 255));
        }
    }
    shown.findSolid();
    if (shown.solidMinX < 0)
        return 1;

    // Rasterised once and reduced anew for each phase: an oversampling of 4 means 16 phases.
    const graphics::TextCoverage mask = face.rasterize(text, size * oversampling);
    double best = 1;
    for (std::int64_t phaseY = 0; phaseY < oversampling; ++phaseY) {
        for (std::int64_t phaseX = 0; phaseX < oversampling; ++phaseX) {
            InkGrid drawn = reduced(mask, oversampling, phaseX, phaseY);
            drawn.findSolid();
            // Averaging can thin out narrow strokes until no pixel is solid; such a phase has no
            // corner to align and is passed over.
            if (drawn.solidMinX >= 0)
                best = std::min(best, alignedMismatch(shown, drawn));
        }
    }
    return best;
}

Rect inkBounds(const graphics::Image& image, const Rect& area, bool (*isInk)(graphics::PixelColor pixel)) {
    const PixelBox box = pixelsOf(image, area);
    // The minima start at the exclusive ends, so the first ink pixel replaces them. A maxX still
    // at -1 means there was none.
    std::int64_t minX = box.maxX, minY = box.maxY, maxX = -1, maxY = -1;
    for (std::int64_t y = box.minY; y < box.maxY; ++y) {
        for (std::int64_t x = box.minX; x < box.maxX; ++x) {
            if (!isInk(image.pixel(x, y)))
                continue;
            minX = std::min(minX, x);
            minY = std::min(minY, y);
            maxX = std::max(maxX, x);
            maxY = std::max(maxY, y);
        }
    }
    if (maxX < 0)
        return Rect();
    // The maxima are inclusive, hence the 1: ink in columns 3 to 5 is 3 wide.
    return Rect(static_cast<double>(minX), static_cast<double>(minY), static_cast<double>(maxX - minX + 1),
                static_cast<double>(maxY - minY + 1));
}

} // namespace platform::testing
