#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Geometry.hpp"
#include "Platform/Graphics/Image.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionClock.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureOptions.hpp"

namespace tovik::automation {

// How much a captured frame differs from a reference frame, and where: both are reduced to
// small grey buffers and compared by changed pixels (fast) or one global structural similarity
// (quality). Stateless; nothing fails.
class WatchFrameDiffer {
public:
    // `width` × `height` grey bytes, row 0 the top row as drawn.
    struct LumaBuffer {
        std::int64_t width = 0;
        std::int64_t height = 0;
        platform::Bytes pixels;
        friend bool operator==(const LumaBuffer&, const LumaBuffer&) = default;
    };

    struct DiffInput {
        CaptureOptions::DiffStrategy strategy = CaptureOptions::DiffStrategy::fast;
        // Budget of the similarity in milliseconds; absent: none.
        std::optional<std::int64_t> diffBudgetMs;
        std::optional<LumaBuffer> previous;
        LumaBuffer current;
        // The smallest grey difference that counts a pixel as changed.
        std::uint8_t deltaThreshold = 0;
        // The full-size captured image in pixels, to which motion boxes are scaled.
        platform::Size originalSize;
    };

    struct DiffResult {
        // 0 to 100.
        double changePercent = 0;
        // In `originalSize` pixels, origin at the top left: the union first, then up to four
        // components, largest first.
        std::vector<platform::Rect> motionBoxes;
        // The similarity overran its budget and the pixel percentage was reported instead.
        bool downgraded = false;
        friend bool operator==(const DiffResult&, const DiffResult&) = default;
    };

    // The image reduced so that its longer side is at most `maxWidth` (never enlarged); a
    // 1 × 1 black buffer when no context can be made.
    static LumaBuffer makeLumaBuffer(const platform::graphics::Image& from, double maxWidth);

    // The budget is measured on `clock`.
    static DiffResult computeChange(
        const DiffInput& input,
        const std::shared_ptr<const ElementDetectionClock>& clock = ElementDetectionClock::continuous());

    // One window over the whole buffers; 0 when either is empty or the denominator is 0.
    static double computeSSIM(const LumaBuffer& previous, const LumaBuffer& current);

    static DiffResult computePixelDelta(const LumaBuffer& previous, const LumaBuffer& current,
                                        std::uint8_t deltaThreshold, platform::Size originalSize);

    static std::vector<platform::Rect> extractBoundingBoxes(const std::vector<bool>& mask, std::int64_t width,
                                                            std::int64_t height, platform::Size originalSize);
};

} // namespace tovik::automation
