/*
 * Checks raw image bytes before they are accepted as clipboard input and describes them as a
 * source record. Validation goes from cheap to costly: size, type, header properties, and then a
 * full decode. acceptFrame judges the header and returns either the frame's measurements or a
 * reason for refusal, which validate turns into a failure raised before any dispatch. The caller's
 * bytes are passed on unchanged; decoding serves as proof that they are complete.
 */
#include "TovikAutomationKit/Clipboard/ClipboardImageInput.hpp"

#include <cmath>
#include <string>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Desktop/UTType.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {

namespace clipboard_image {

// Empty data is refused as well, and a size exactly at the limit still fits.
bool fitsSourceDataLimit(const platform::Bytes& data) {
    return !data.empty() &&
           static_cast<std::uint64_t>(data.size()) <= static_cast<std::uint64_t>(kSourceDataLimit);
}

// Reads a pixel count from an image property: 2.0 gives 2, while 0, -3, 2.5, infinity or a value
// that is not a number gives nothing. The upper bound also keeps the cast to an integer in range.
std::optional<std::int64_t> dimension(const platform::Value* value) {
    if (value == nullptr || value->kind() != platform::Value::Kind::number)
        return std::nullopt;
    const auto number = value->doubleValue();
    if (!number || !std::isfinite(*number) || *number <= 0 || *number > static_cast<double>(kPixelLimit) ||
        std::round(*number) != *number)
        return std::nullopt;
    return static_cast<std::int64_t>(*number);
}

// Requires exactly one frame, with both the container and the frame complete, so animated or
// multi-page images and truncated data end as a frame refusal.
std::variant<AcceptedFrame, FrameRefusal> acceptFrame(const platform::graphics::ImageSource& source) {
    using platform::graphics::ImageSourceStatus;
    if (source.count() != 1 || source.status() != ImageSourceStatus::complete ||
        source.statusAtIndex(0) != ImageSourceStatus::complete)
        return FrameRefusal::frame;
    const auto properties = source.propertiesAtIndex(0);
    if (!properties || properties->dictionaryValue() == nullptr)
        return FrameRefusal::frame;
    // Both results are at least 1, so the division below cannot be by zero, and dividing avoids a
    // product that might overflow. With a limit of 64,000,000, 8000 by 8000 passes since
    // 64,000,000 / 8000 = 8000, while 8001 by 8000 is refused.
    const auto width = dimension(properties->find(platform::graphics::kCGImagePropertyPixelWidth));
    const auto height = dimension(properties->find(platform::graphics::kCGImagePropertyPixelHeight));
    // Judged on the header, before a single pixel is decoded.
    if (!width || !height || *width > kPixelLimit / *height)
        return FrameRefusal::frame;

    AcceptedFrame frame{*width, *height, 1};
    // A missing or non-numeric orientation leaves the 1 set above. Unlike a pixel count, a
    // fraction is cut off: 6.7 becomes 6, while 0.9 becomes 0 and is refused.
    const platform::Value* orientation = properties->find(platform::graphics::kCGImagePropertyOrientation);
    if (orientation != nullptr && orientation->kind() == platform::Value::Kind::number) {
        const auto number = orientation->doubleValue();
        if (!number || !std::isfinite(*number) || std::trunc(*number) < 1 || std::trunc(*number) > 8)
            return FrameRefusal::orientation;
        frame.orientation = static_cast<std::int64_t>(std::trunc(*number));
    }
    return frame;
}

std::shared_ptr<platform::graphics::ImageSource> makeCodecSource(const platform::Bytes& data) {
    return platform::graphics::ImageSource::make(data);
}

} // namespace clipboard_image

namespace {

DesktopActionFailure clipboardImageInputRefusal(std::string message) {
    return DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::invalidRequest,
        std::move(message), std::nullopt, std::nullopt, std::nullopt);
}

constexpr const char* kClipboardImageInputFrameMessage =
    "Clipboard images require one complete PNG, JPEG, or TIFF frame of at most 64 million pixels.";

// Compares whole identifiers, so a type that merely conforms to one of these three is not
// accepted.
bool isClipboardImageInputType(std::string_view type) {
    return type == "public.png" || type == "public.jpeg" || type == "public.tiff";
}

} // namespace

ClipboardImageInput ClipboardImageInput::validate(const platform::Bytes& data) {
    return validate(data, clipboard_image::makeCodecSource);
}

// Taking the source maker as a parameter lets a caller supply its own codec source; the overload
// above passes the standard one.
ClipboardImageInput ClipboardImageInput::validate(const platform::Bytes& data,
                                                  const SourceMaker& makeSource) {
    platform::checkCancellation();
    if (!clipboard_image::fitsSourceDataLimit(data))
        throw clipboardImageInputRefusal(
            "Clipboard images must contain at most 10 MiB of complete image data.");

    const auto source = makeSource(data);
    // A null source ends up as an empty type and is refused with the next check, so dereferencing
    // source further down is valid.
    const auto type = source ? source->type() : std::nullopt;
    if (!type || !isClipboardImageInputType(*type))
        throw clipboardImageInputRefusal(kClipboardImageInputFrameMessage);
    // The MIME type is needed for the description at the end, so a type without one is refused
    // here.
    const auto registered = platform::UTType::make(*type);
    if (!registered || !registered->preferredMIMEType())
        throw clipboardImageInputRefusal(kClipboardImageInputFrameMessage);
    const auto accepted = clipboard_image::acceptFrame(*source);
    if (const auto* refusal = std::get_if<clipboard_image::FrameRefusal>(&accepted)) {
        // Both reasons throw, so the std::get after the switch finds an accepted frame.
        switch (*refusal) {
        case clipboard_image::FrameRefusal::frame:
            throw clipboardImageInputRefusal(kClipboardImageInputFrameMessage);
        case clipboard_image::FrameRefusal::orientation:
            throw clipboardImageInputRefusal("The image has an unsupported orientation.");
        }
    }
    const auto& frame = std::get<clipboard_image::AcceptedFrame>(accepted);

    // Cancellation is checked on both sides of the decode, the costly step.
    platform::checkCancellation();
    const auto decoded = source->createImageAtIndex(0);
    // The decoded size must equal the header's stored width and height, without swapping them for
    // orientation. The status is read again because decoding can reveal damage the header did not
    // show.
    if (!decoded || decoded->width() != frame.width || decoded->height() != frame.height ||
        source->statusAtIndex(0) != platform::graphics::ImageSourceStatus::complete)
        throw clipboardImageInputRefusal("The image could not be decoded completely.");
    platform::checkCancellation();

    // Describes the original bytes: their full size and the stored dimensions, with the
    // orientation recorded but not applied.
    ClipboardImageContents::Source description{*type,
                                               *registered->preferredMIMEType(),
                                               static_cast<std::int64_t>(data.size()),
                                               frame.width,
                                               frame.height,
                                               frame.orientation};
    return ClipboardImageInput(data, std::move(description));
}

} // namespace tovik::automation
