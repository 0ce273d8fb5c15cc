/*
 * Checks the offered bytes and then searches for a preview that fits the byte limit. Size, type
 * and header are judged first, so a refused image costs no pixel work. The search asks one source
 * for thumbnails of falling size, encodes each as PNG, then does the same as JPEG on white, and
 * returns the first result that fits. Only an encoding that is too large moves the search on; a
 * failed thumbnail, drawing or encoding ends it with an error.
 */
#include "TovikAutomationKit/Clipboard/ClipboardImageRenderer.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Desktop/UTType.hpp"
#include "Platform/Graphics/BitmapContext.hpp"
#include "Platform/Graphics/ImageDestination.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

// Shared by several refusals: no source, a type other than the offered one, a type without a MIME
// type, and a frame that fails the header checks.
constexpr const char* kClipboardPreviewFrameMessage =
    "Clipboard images require one complete PNG, JPEG, or TIFF frame of at most 64 million pixels.";
constexpr const char* kClipboardPreviewDecodeMessage = "The clipboard image could not be decoded completely.";

struct ClipboardPreviewFormat {
    std::string_view type;
    std::string_view mimeType;
    bool flattened;
};
// Order is preference: all PNG sizes are tried before any JPEG, so a PNG at 800 pixels wins over a
// JPEG at 1600.
constexpr std::array<ClipboardPreviewFormat, 2> kClipboardPreviewFormats{{
    {"public.png", "image/png", false},
    {"public.jpeg", "image/jpeg", true},
}};
// Must fall from kLargestSide downwards. The skip of repeated targets in render compares with the
// last failed one only, so equal targets have to be neighbours.
constexpr std::array<std::int64_t, 3> kClipboardPreviewSteps{1600, 1200, 800};

} // namespace

// JPEG has no alpha: transparent areas become white rather than the encoder's black.
std::shared_ptr<const platform::graphics::Image>
ClipboardImageRenderer::onWhite(const platform::graphics::Image& image) {
    using namespace platform::graphics;
    auto context =
        BitmapContext::make(image.width(), image.height(), 8, 0, ColorSpace::sRGB,
                            static_cast<std::uint32_t>(platform::rawValue(ImageAlphaInfo::noneSkipLast)));
    if (!context)
        throw TovikError::invalidInput("The clipboard image preview could not be rendered.");
    const platform::Rect whole(0, 0, static_cast<double>(image.width()), static_cast<double>(image.height()));
    // The fill has to come before the image, which is drawn over it and lets the white show where
    // it is transparent.
    context->fill(whole, PixelColor{255, 255, 255, 255});
    context->draw(image, whole);
    auto flattened = context->makeImage();
    if (!flattened)
        throw TovikError::invalidInput("The clipboard image preview could not be rendered.");
    return flattened;
}

platform::Bytes ClipboardImageRenderer::encode(std::shared_ptr<const platform::graphics::Image> image,
                                               std::string_view type) {
    auto destination = platform::graphics::ImageDestination::make(type, 1);
    if (!destination)
        throw TovikError::invalidInput("The clipboard image preview could not be encoded.");
    // A quality is passed for JPEG only; PNG is lossless.
    destination->addImage(std::move(image),
                          type == "public.jpeg" ? std::optional<double>(kJPEGQuality) : std::nullopt);
    auto encoded = destination->finalize();
    if (!encoded)
        throw TovikError::invalidInput("The clipboard image preview could not be encoded.");
    return std::move(*encoded);
}

ClipboardImageContents ClipboardImageRenderer::render(const platform::Bytes& data, std::string_view uti,
                                                      std::int64_t generation) {
    return render(data, uti, generation, clipboard_image::makeCodecSource);
}

ClipboardImageContents ClipboardImageRenderer::render(const platform::Bytes& data, std::string_view uti,
                                                      std::int64_t generation,
                                                      const ClipboardImageInput::SourceMaker& makeSource) {
    // Comes before the maker is called, so a task already cancelled does not even create a source.
    platform::checkCancellation();
    if (!clipboard_image::fitsSourceDataLimit(data))
        throw TovikError::invalidInput("Clipboard image data must fit the complete 10 MiB source limit.");

    const auto source = makeSource(data);
    // A maker may return null; that leaves the type empty and is refused with the mismatches
    // below.
    const auto type = source ? source->type() : std::nullopt;
    if (!type || *type != uti)
        throw TovikError::invalidInput(kClipboardPreviewFrameMessage);
    // The MIME type is dereferenced for the record further down, so its absence has to be refused
    // here.
    const auto registered = platform::UTType::make(uti);
    if (!registered || !registered->preferredMIMEType())
        throw TovikError::invalidInput(kClipboardPreviewFrameMessage);
    const auto accepted = clipboard_image::acceptFrame(*source);
    if (const auto* refusal = std::get_if<clipboard_image::FrameRefusal>(&accepted)) {
        // Both cases throw, so the std::get below is reached only with an accepted frame.
        switch (*refusal) {
        case clipboard_image::FrameRefusal::frame:
            throw TovikError::invalidInput(kClipboardPreviewFrameMessage);
        case clipboard_image::FrameRefusal::orientation:
            throw TovikError::invalidInput("The clipboard image has an unsupported orientation.");
        }
    }
    const auto& frame = std::get<clipboard_image::AcceptedFrame>(accepted);

    ClipboardImageContents contents;
    contents.present = true;
    contents.change_count = generation;
    contents.source = ClipboardImageContents::Source{std::string(uti),
                                                     *registered->preferredMIMEType(),
                                                     static_cast<std::int64_t>(data.size()),
                                                     frame.width,
                                                     frame.height,
                                                     frame.orientation};

    // Taken from the stored sizes, yet valid for the turned preview too, since a quarter turn only
    // swaps the sides.
    const std::int64_t longest = std::max(frame.width, frame.height);
    for (const auto& format : kClipboardPreviewFormats) {
        // Starts empty for each format, because a size too large as PNG may well fit as JPEG.
        std::optional<std::int64_t> tooLarge;
        for (const std::int64_t step : kClipboardPreviewSteps) {
            platform::checkCancellation();
            const std::int64_t target = std::min(longest, step);
            // Small images repeat their target: a longer side of 1000 gives 1000, 1000 and 800,
            // and the second 1000 would only produce the same oversized file again.
            if (tooLarge == target)
                continue;

            auto thumbnail = source->createThumbnailAtIndex(0, {.maxPixelSize = target, .transform = true});
            // The status is read after the thumbnail was made, as missing data may show only once
            // pixels are decoded.
            if (!thumbnail || thumbnail->width() < 1 || thumbnail->width() > kLargestSide ||
                thumbnail->height() < 1 || thumbnail->height() > kLargestSide ||
                source->statusAtIndex(0) != platform::graphics::ImageSourceStatus::complete)
                throw TovikError::invalidInput(kClipboardPreviewDecodeMessage);
            if (format.flattened)
                thumbnail = onWhite(*thumbnail);

            // Read before the thumbnail is moved into encode, which leaves the pointer empty.
            const std::int64_t width = thumbnail->width();
            const std::int64_t height = thumbnail->height();
            platform::Bytes encoded = encode(std::move(thumbnail), format.type);
            // Exactly 900,000 bytes still fits.
            if (static_cast<std::int64_t>(encoded.size()) > kPreviewByteLimit) {
                tooLarge = target;
                continue;
            }
            ClipboardImageContents::Preview preview;
            preview.bytes = static_cast<std::int64_t>(encoded.size());
            preview.data = std::move(encoded);
            preview.mimeType = std::string(format.mimeType);
            preview.width = width;
            preview.height = height;
            // A 3000 × 2000 frame shown at 1600 counts as resized; a 1000 × 500 frame shown at
            // 1000 does not.
            preview.resized = std::max(width, height) < longest;
            preview.reencoded = true;
            if (format.flattened)
                preview.background = "white";
            contents.image = std::move(preview);
            return contents;
        }
    }
    // Reached only when every size of both formats was too large.
    throw TovikError::invalidInput("The clipboard image preview exceeds the complete 900 KB result limit.");
}

} // namespace tovik::automation
