#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationAnnotationLog.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/SmartLabelPlacerTextDetecting.hpp"

namespace tovik::automation {

// What the five-point check settles on its own.
struct EdgeDensityResult {
    float density = 0;
    bool hasText = false;

    friend bool operator==(const EdgeDensityResult&, const EdgeDensityResult&) = default;
};

// Scores a spot of a screenshot by its edges: five sample points settle uniform and strongly
// contrasting areas; otherwise a grey sample of at most 200 × 100 pixels is filtered with the two
// Sobel kernels and the share of edge pixels decides. One per rendering, on the main thread; it
// keeps nothing between scorings. Points are used directly as pixel indices (one pixel a point).
class AcceleratedTextDetector final : public SmartLabelPlacerTextDetecting {
public:
    // Planar 8-bit grey pixels, rows of `width` bytes.
    struct RegionBuffer {
        std::int64_t width = 0;
        std::int64_t height = 0;
        std::vector<std::uint8_t> data;
    };

    static constexpr std::array<std::int16_t, 9> sobelXKernel{-1, 0, 1, -2, 0, 2, -1, 0, 1};
    static constexpr std::array<std::int16_t, 9> sobelYKernel{-1, -2, -1, 0, 0, 0, 1, 2, 1};
    static constexpr std::int64_t maxBufferWidth = 200;
    static constexpr std::int64_t maxBufferHeight = 100;
    static constexpr std::uint8_t edgeThreshold = 30;

    explicit AcceleratedTextDetector(ObservationAnnotationLog logger);

    const ObservationAnnotationLog& logger() const { return logger_; }

    // 1 for a clear area, falling towards 0 with more edges, 0 for one that looks like text.
    float scoreRegionForLabelPlacement(const platform::Rect& region,
                                       const platform::graphics::Image& image) override;

    // The steps of a scoring, in their order.
    // Brightness range of the five samples: below 0.1 a uniform area, above 0.6 text; else nothing.
    static std::optional<EdgeDensityResult> performQuickCheck(const platform::Rect& region,
                                                              const platform::graphics::Image& image);
    // The region clipped to the image, in grey; nothing when no whole pixel of it remains.
    static std::optional<RegionBuffer> extractRegionAsBuffer(const platform::Rect& region,
                                                             const platform::graphics::Image& image);
    struct Gradients {
        RegionBuffer x;
        RegionBuffer y;
    };
    // Both kernels' responses, 128 standing for zero, saturated to a byte; edges extended.
    static Gradients applySobelOperators(const RegionBuffer& grey);
    // |gx − 128| + |gy − 128| per pixel, capped at 255.
    static RegionBuffer calculateGradientMagnitude(const RegionBuffer& gradX, const RegionBuffer& gradY);
    // The share of pixels whose magnitude exceeds the edge threshold.
    static float calculateEdgeDensity(const RegionBuffer& magnitude);

private:
    ObservationAnnotationLog logger_;
};

} // namespace tovik::automation
