#include "TovikAutomationKit/AutomationVocabulary/CaptureCoordinateContext.hpp"

#include <utility>

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

namespace json = platform::json;

CaptureCoordinateContext::CaptureCoordinateContext(const CaptureMetadata& metadata,
                                                   std::optional<std::string> reference)
    : referenceID(std::move(reference)), deliveredImageSize(metadata.size()), viewport(metadata.viewport()) {
    if (metadata.viewport()) {
        logicalBounds = metadata.viewport()->logicalBounds;
    } else if (metadata.windowInfo()) {
        logicalBounds = metadata.windowInfo()->bounds;
    } else if (metadata.displayInfo()) {
        logicalBounds = metadata.displayInfo()->bounds;
    }
    const std::optional<CaptureDiagnostics>& diagnostics = metadata.diagnostics();
    if (diagnostics)
        requestedScale = diagnostics->requestedScale;
    if (diagnostics) {
        nativeScale = diagnostics->nativeScale;
    } else if (metadata.displayInfo()) {
        nativeScale = metadata.displayInfo()->scaleFactor;
    }
    if (logicalBounds && logicalBounds->width() > 0) {
        outputScale = metadata.size().width / logicalBounds->width();
    } else if (diagnostics) {
        outputScale = diagnostics->outputScale;
    }
    if (const std::optional<DisplayInfo>& info = metadata.displayInfo())
        display = DisplayIdentity{info->index, info->name};
    if (const std::optional<ServiceWindowInfo>& info = metadata.windowInfo()) {
        window =
            WindowIdentity{info->windowID, info->title, info->index, info->screenIndex, info->screenName};
    }
}

void CaptureCoordinateContext::DisplayIdentity::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("index", index);
    object.encodeIfPresent("name", name);
}

CaptureCoordinateContext::DisplayIdentity
CaptureCoordinateContext::DisplayIdentity::decode(const json::Decoder& decoder) {
    auto object = decoder.object();
    return DisplayIdentity{object.decode<std::int64_t>("index"), object.decodeIfPresent<std::string>("name")};
}

void CaptureCoordinateContext::WindowIdentity::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("window_id", windowID);
    object.encode("title", title);
    object.encode("index", index);
    object.encodeIfPresent("screen_index", screenIndex);
    object.encodeIfPresent("screen_name", screenName);
}

CaptureCoordinateContext::WindowIdentity
CaptureCoordinateContext::WindowIdentity::decode(const json::Decoder& decoder) {
    auto object = decoder.object();
    return WindowIdentity{object.decode<std::int64_t>("window_id"), object.decode<std::string>("title"),
                          object.decode<std::int64_t>("index"),
                          object.decodeIfPresent<std::int64_t>("screen_index"),
                          object.decodeIfPresent<std::string>("screen_name")};
}

void CaptureCoordinateContext::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("version", version);
    object.encodeIfPresent("reference_id", referenceID);
    object.encode("logical_space", logicalSpace);
    object.encode("origin", origin);
    object.encodeIfPresent("logical_bounds", logicalBounds);
    object.encode("delivered_image_size", deliveredImageSize);
    object.encodeIfPresent("requested_scale", requestedScale);
    object.encodeIfPresent("native_scale", nativeScale);
    object.encodeIfPresent("output_scale", outputScale);
    object.encodeIfPresent("display", display);
    object.encodeIfPresent("window", window);
    object.encodeIfPresent("viewport", viewport);
}

CaptureCoordinateContext CaptureCoordinateContext::decode(const json::Decoder& decoder) {
    auto object = decoder.object();
    CaptureCoordinateContext context;
    context.version = object.decode<std::int64_t>("version");
    context.referenceID = object.decodeIfPresent<std::string>("reference_id");
    context.logicalSpace = object.decode<LogicalSpace>("logical_space");
    context.origin = object.decode<Origin>("origin");
    context.logicalBounds = object.decodeIfPresent<platform::Rect>("logical_bounds");
    context.deliveredImageSize = object.decode<platform::Size>("delivered_image_size");
    context.requestedScale = object.decodeIfPresent<CaptureScalePreference>("requested_scale");
    context.nativeScale = object.decodeIfPresent<double>("native_scale");
    context.outputScale = object.decodeIfPresent<double>("output_scale");
    context.display = object.decodeIfPresent<DisplayIdentity>("display");
    context.window = object.decodeIfPresent<WindowIdentity>("window");
    context.viewport = object.decodeIfPresent<CaptureViewport>("viewport");
    return context;
}

} // namespace tovik::automation
