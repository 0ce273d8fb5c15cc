/*
 * Codes a crop's viewport as JSON under snake_case keys, all of them required in both directions.
 */
#include "TovikAutomationKit/AutomationVocabulary/CaptureViewport.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

void CaptureViewport::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("source_logical_bounds", sourceLogicalBounds);
    object.encode("requested_window_relative_bounds", requestedWindowRelativeBounds);
    object.encode("delivered_window_relative_bounds", deliveredWindowRelativeBounds);
    object.encode("logical_bounds", logicalBounds);
    object.encode("source_image_size", sourceImageSize);
}

CaptureViewport CaptureViewport::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    // The values are matched to the members by position, so this order must follow the
    // declaration. The first four are all rectangles, and exchanging two of them would still
    // compile while mixing up the bounds.
    return CaptureViewport{object.decode<platform::Rect>("source_logical_bounds"),
                           object.decode<platform::Rect>("requested_window_relative_bounds"),
                           object.decode<platform::Rect>("delivered_window_relative_bounds"),
                           object.decode<platform::Rect>("logical_bounds"),
                           object.decode<platform::Size>("source_image_size")};
}

} // namespace tovik::automation
