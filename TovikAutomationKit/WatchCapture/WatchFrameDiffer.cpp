/*
 * Reduces frames to small grey buffers, then measures how far two of them differ and boxes the
 * regions that changed. The caller makes the buffers with makeLumaBuffer and hands them to
 * computeChange, which answers at once if there is no previous buffer of the same shape. Otherwise
 * computePixelDelta marks the changed pixels and passes its mask to extractBoundingBoxes, so the
 * boxes come from pixels under both strategies. Quality then swaps the percentage for one derived
 * from computeSSIM, unless that overran its budget. No state is kept between calls.
 */
#include "TovikAutomationKit/WatchCapture/WatchFrameDiffer.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "Platform/Graphics/GreyBitmapContext.hpp"

namespace tovik::automation {

namespace {

// Bounds in mask cells, inclusive at both ends, so a single cell has equal minimum and maximum.
struct DifferComponent {
    std::int64_t minX;
    std::int64_t minY;
    std::int64_t maxX;
    std::int64_t maxY;
};

double rectArea(const platform::Rect& rect) {
    return rect.size.width * rect.size.height;
}

} // namespace

WatchFrameDiffer::LumaBuffer WatchFrameDiffer::makeLumaBuffer(const platform::graphics::Image& from,
                                                              double maxWidth) {
    const auto w = static_cast<double>(from.width());
    const auto h = static_cast<double>(from.height());
    // fmin takes the number when the quotient is not one.
    const double scale = std::fmin(maxWidth / std::max(w, h), 1.0);
    // The fractional size is kept for drawing while the buffer takes the truncated one, so the
    // image overhangs the last row or column by a fraction instead of being squeezed. A thin image
    // can truncate to a side of 0: 1000 × 3 at 256 gives a height of 0.768.
    const double sw = scale * w;
    const double sh = scale * h;
    const auto width = static_cast<std::int64_t>(std::trunc(sw));
    const auto height = static_cast<std::int64_t>(std::trunc(sh));
    auto context = platform::graphics::GreyBitmapContext::make(width, height);
    if (!context)
        return LumaBuffer{1, 1, platform::Bytes{0}};
    context->draw(from, platform::Rect(0, 0, sw, sh));
    return LumaBuffer{width, height, context->pixels()};
}

WatchFrameDiffer::DiffResult WatchFrameDiffer::computePixelDelta(const LumaBuffer& previous,
                                                                 const LumaBuffer& current,
                                                                 std::uint8_t deltaThreshold,
                                                                 platform::Size originalSize) {
    // Buffers of unequal length are compared over their common prefix, and the percentage refers
    // to that prefix alone.
    const std::size_t n = std::min(previous.pixels.size(), current.pixels.size());
    if (n == 0)
        return DiffResult{};
    std::vector<bool> mask(n, false);
    std::size_t marks = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Reaching the threshold is enough: with 18, grey 40 against 58 is marked and 40 against
        // 57 is not.
        if (std::abs(int{previous.pixels[i]} - int{current.pixels[i]}) >= int{deltaThreshold}) {
            mask[i] = true;
            ++marks;
        }
    }
    DiffResult result;
    result.changePercent = static_cast<double>(marks) / static_cast<double>(n) * 100;
    if (marks > 0)
        result.motionBoxes = extractBoundingBoxes(mask, previous.width, previous.height, originalSize);
    return result;
}

// Flood fills the mask into components joined by shared edges; cells that touch only at a corner
// end up in separate boxes. The explicit stack keeps a large region from nesting calls deeply.
std::vector<platform::Rect> WatchFrameDiffer::extractBoundingBoxes(const std::vector<bool>& mask,
                                                                   std::int64_t width, std::int64_t height,
                                                                   platform::Size originalSize) {
    if (width <= 0 || height <= 0)
        return {};
    const double sx = originalSize.width / static_cast<double>(width);
    const double sy = originalSize.height / static_cast<double>(height);
    const auto total = static_cast<std::size_t>(width * height);
    // The mask may be shorter than the grid, in which case the cells past its end count as
    // unchanged. Testing this first also keeps the later reads of `visited` in range.
    const auto marked = [&](std::size_t at) { return at < mask.size() && at < total && mask[at]; };
    std::vector<bool> visited(total, false);
    std::vector<platform::Rect> rects;
    std::vector<std::size_t> stack;
    for (std::int64_t y = 0; y < height; ++y) {
        for (std::int64_t x = 0; x < width; ++x) {
            const auto start = static_cast<std::size_t>(y * width + x);
            if (!marked(start) || visited[start])
                continue;
            DifferComponent component{x, y, x, y};
            // Cells are flagged when pushed, not when popped, so one reached from several
            // neighbours enters the stack once.
            visited[start] = true;
            stack.push_back(start);
            while (!stack.empty()) {
                const std::size_t at = stack.back();
                stack.pop_back();
                const auto px = static_cast<std::int64_t>(at) % width;
                const auto py = static_cast<std::int64_t>(at) / width;
                component.minX = std::min(component.minX, px);
                component.maxX = std::max(component.maxX, px);
                component.minY = std::min(component.minY, py);
                component.maxY = std::max(component.maxY, py);
                const std::int64_t neighbours[4][2] = {
                    {px + 1, py}, {px - 1, py}, {px, py + 1}, {px, py - 1}};
                for (const auto& [nx, ny] : neighbours) {
                    // Columns have to be checked before the index is formed: x = -1 in row 1 would
                    // otherwise address the last cell of row 0 and join regions across the edges.
                    if (nx < 0 || ny < 0 || nx >= width || ny >= height)
                        continue;
                    const auto next = static_cast<std::size_t>(ny * width + nx);
                    if (!marked(next) || visited[next])
                        continue;
                    visited[next] = true;
                    stack.push_back(next);
                }
            }
            // The + 1 turns inclusive bounds into a size: one cell at (5, 5) with both scales 10
            // becomes a 10 × 10 box at (50, 50).
            rects.emplace_back(static_cast<double>(component.minX) * sx,
                               static_cast<double>(component.minY) * sy,
                               static_cast<double>(component.maxX - component.minX + 1) * sx,
                               static_cast<double>(component.maxY - component.minY + 1) * sy);
        }
    }
    if (rects.empty())
        return {};
    // Equal areas go by the higher top edge; if that ties too, the stable sort keeps the order in
    // which the scan met them.
    std::stable_sort(rects.begin(), rects.end(), [](const platform::Rect& a, const platform::Rect& b) {
        const double areaA = rectArea(a);
        const double areaB = rectArea(b);
        if (areaA != areaB)
            return areaA > areaB;
        return a.origin.y < b.origin.y;
    });
    platform::Rect united = rects.front();
    for (const platform::Rect& rect : rects)
        united = united.unionWith(rect);
    std::vector<platform::Rect> result{united};
    for (const platform::Rect& rect : rects) {
        if (result.size() >= 5)
            break;
        // A component that spans the whole union would repeat the first box, so a lone component
        // yields one box, not two.
        if (platform::exactlyEqualBounds(rect, united))
            continue;
        result.push_back(rect);
    }
    return result;
}

// Takes the means in a first pass because the deviations in the second depend on them. Identical
// buffers of two or more pixels give 1, as the covariance then equals both variances. Buffers that
// vary in opposite directions have a negative covariance and can bring the result below 0.
double WatchFrameDiffer::computeSSIM(const LumaBuffer& previous, const LumaBuffer& current) {
    const std::size_t n = std::min(previous.pixels.size(), current.pixels.size());
    if (n == 0)
        return 0;
    double sumX = 0;
    double sumY = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sumX += previous.pixels[i];
        sumY += current.pixels[i];
    }
    const auto count = static_cast<double>(n);
    const double muX = sumX / count;
    const double muY = sumY / count;
    double varianceX = 0;
    double varianceY = 0;
    double covariance = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double dx = previous.pixels[i] - muX;
        const double dy = current.pixels[i] - muY;
        varianceX += dx * dx;
        varianceY += dy * dy;
        covariance += dx * dy;
    }
    // Sample statistics: one pixel divides by zero and the similarity is not a number.
    varianceX /= count - 1;
    varianceY /= count - 1;
    covariance /= count - 1;
    // The usual SSIM constants for a range of 255, about 6.5 and 58.5. They keep the quotient
    // defined for flat buffers: two black ones give c1 * c2 / (c1 * c2) = 1.
    const double c1 = (0.01 * 255) * (0.01 * 255);
    const double c2 = (0.03 * 255) * (0.03 * 255);
    const double d = (muX * muX + muY * muY + c1) * (varianceX + varianceY + c2);
    if (d == 0)
        return 0;
    return (2 * muX * muY + c1) * (2 * covariance + c2) / d;
}

WatchFrameDiffer::DiffResult
WatchFrameDiffer::computeChange(const DiffInput& input,
                                const std::shared_ptr<const ElementDetectionClock>& clock) {
    if (!input.previous || input.previous->width != input.current.width ||
        input.previous->height != input.current.height) {
        return DiffResult{
            100, {platform::Rect(0, 0, input.originalSize.width, input.originalSize.height)}, false};
    }
    DiffResult delta =
        computePixelDelta(*input.previous, input.current, input.deltaThreshold, input.originalSize);
    switch (input.strategy) {
    case CaptureOptions::DiffStrategy::fast:
        return delta;
    case CaptureOptions::DiffStrategy::quality:
        break;
    }
    // Only the similarity is timed, and it runs to its end; the budget decides afterwards whether
    // its result is used.
    const auto started = clock->now();
    const double similarity = computeSSIM(*input.previous, input.current);
    const auto finished = clock->now();
    // fmin must come first, since it turns a similarity that is not a number into 100, where
    // std::min could let it through. A similarity of -0.2 gives 120 and is cut to 100.
    const double change = std::max(std::fmin((1 - similarity) * 100, 100.0), 0.0);
    if (input.diffBudgetMs) {
        const auto elapsedNanoseconds =
            std::chrono::duration_cast<std::chrono::nanoseconds>(finished - started);
        // Part milliseconds are dropped, and a clock that ran backwards counts as no time.
        const std::int64_t elapsedMs = std::max<std::int64_t>(0, elapsedNanoseconds.count()) / 1000000;
        if (elapsedMs > *input.diffBudgetMs) {
            delta.downgraded = true;
            return delta;
        }
    }
    return DiffResult{change, std::move(delta.motionBoxes), false};
}

} // namespace tovik::automation
