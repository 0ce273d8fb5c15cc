#pragma once

#include <memory>
#include <utility>
#include <variant>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/PayloadEnum.hpp"
#include "Platform/Core/Time.hpp"
#include "Platform/Graphics/Image.hpp"

namespace tovik::automation {

// What a smart capture shows: a new full screen, a screen unchanged since an earlier capture,
// or the square around a point.
class SmartCaptureMetadata {
public:
    struct Fresh {
        platform::Date capturedAt;
    };
    struct Unchanged {
        platform::Date since;
    };
    struct Region {
        platform::Point center;
        double radius = 0;
        platform::Rect bounds;
        std::shared_ptr<const platform::graphics::Image> contextThumbnail;
    };

    static SmartCaptureMetadata fresh(platform::Date capturedAt) {
        return SmartCaptureMetadata(Fresh{capturedAt});
    }
    static SmartCaptureMetadata unchanged(platform::Date since) {
        return SmartCaptureMetadata(Unchanged{since});
    }
    static SmartCaptureMetadata region(platform::Point center, double radius, platform::Rect bounds,
                                       std::shared_ptr<const platform::graphics::Image> contextThumbnail) {
        return SmartCaptureMetadata(Region{center, radius, bounds, std::move(contextThumbnail)});
    }

    PLATFORM_PAYLOAD_ACCESSORS_WITHOUT_EQUALITY(SmartCaptureMetadata, Fresh, Unchanged, Region)
};

// One smart capture: the image (none when the screen is unchanged), whether anything changed,
// and what the image shows.
struct SmartCaptureResult {
    SmartCaptureResult(std::shared_ptr<const platform::graphics::Image> image_, bool changed_,
                       SmartCaptureMetadata metadata_)
        : image(std::move(image_)), changed(changed_), metadata(std::move(metadata_)) {}

    std::shared_ptr<const platform::graphics::Image> image;
    bool changed;
    SmartCaptureMetadata metadata;
};

} // namespace tovik::automation
