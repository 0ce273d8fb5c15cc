#pragma once

// What the image source holds of bytes that any program of the user may put on the pasteboard:
// its headers and structure are read without decoding a pixel, the clipboard's pixel budget is
// judged on them before anything is decoded, and what does decode agrees with the header that
// was judged. Shared by the image-source fuzzer and the corpus replay.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Graphics/ImageSource.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardImageInput.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardImageRenderer.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "fuzz/FuzzChecks.hpp"

namespace tovik::fuzzing {

namespace image_source_detail {

using platform::graphics::ImageSource;
using platform::graphics::ImageSourceStatus;

// Frames of more pixels than this are judged here but not decoded: what a decode costs follows
// the pixels a header claims, not the bytes of the input, so large ones would only slow the
// search down without reaching other code.
inline constexpr std::int64_t kLargestDecodedFrame = std::int64_t{1} << 18;

inline constexpr std::string_view kClipboardFrameRefusal =
    "Clipboard images require one complete PNG, JPEG, or TIFF frame of at most 64 million pixels.";

struct HeaderSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
    friend bool operator==(const HeaderSize&, const HeaderSize&) = default;
};

// The frame's pixel size as its properties give it; nothing without properties, and a size of
// zero when they hold no integral sizes.
inline std::optional<HeaderSize> imageSourceHeaderSize(const ImageSource& source, std::int64_t index) {
    const auto properties = source.propertiesAtIndex(index);
    if (!properties)
        return std::nullopt;
    const auto side = [&](std::string_view key) {
        const platform::Value* value = properties->find(key);
        return value != nullptr ? value->int64Value().value_or(0) : 0;
    };
    return HeaderSize{side(platform::graphics::kCGImagePropertyPixelWidth),
                      side(platform::graphics::kCGImagePropertyPixelHeight)};
}

// Sources over the same bytes whose decodes land in one list of frame indices.
struct ObservedSources {
    std::shared_ptr<std::vector<std::int64_t>> decodes = std::make_shared<std::vector<std::int64_t>>();
    automation::ClipboardImageInput::SourceMaker maker() const {
        return [decodes = decodes](const platform::Bytes& data) {
            return ImageSource::make(data, [decodes](std::int64_t index) { decodes->push_back(index); });
        };
    }
};

inline Finding checkImageSourceHeader(const ImageSource& source, const std::vector<std::int64_t>& decodes) {
    const auto type = source.type();
    const std::int64_t count = source.count();
    const ImageSourceStatus status = source.status();
    if (count < 0)
        return "the source counts " + std::to_string(count) + " frames";
    if (!type && (count != 0 || status != ImageSourceStatus::unknownType))
        return std::string("data of no known type has frames or a status of its own");
    if (type && status == ImageSourceStatus::unknownType)
        return "data of type " + *type + " is of unknown type";
    if (count > 0 && status != source.statusAtIndex(0))
        return std::string("the source's status is not its first frame's");
    if (source.statusAtIndex(-1) != ImageSourceStatus::invalidData ||
        source.statusAtIndex(count) != ImageSourceStatus::invalidData)
        return std::string("a frame outside the count has a status");
    for (std::int64_t index = 0; index < std::min<std::int64_t>(count, 4); ++index) {
        const auto size = imageSourceHeaderSize(source, index);
        if (size && (size->width < 1 || size->height < 1))
            return "frame " + std::to_string(index) + "'s properties hold no pixel size";
    }
    if (source.propertiesAtIndex(count) || source.createImageAtIndex(count))
        return std::string("a frame outside the count has properties or pixels");
    if (!decodes.empty())
        return std::string("reading the headers decoded a frame");
    return std::nullopt;
}

// A frame small enough to decode here: it decodes to the size its header claims, once, and a
// failed decode leaves it incomplete.
inline Finding checkImageSourceDecode(const ImageSource& source, HeaderSize header,
                                      const std::vector<std::int64_t>& decodes) {
    const ImageSourceStatus before = source.statusAtIndex(0);
    const auto image = source.createImageAtIndex(0);
    if (image) {
        if (image->width() != header.width || image->height() != header.height) {
            return "a frame whose header claims " + std::to_string(header.width) + " × " +
                   std::to_string(header.height) + " decoded to " + std::to_string(image->width()) + " × " +
                   std::to_string(image->height());
        }
        if (source.statusAtIndex(0) != before)
            return std::string("decoding a frame changed its status");
        const auto thumbnail = source.createThumbnailAtIndex(0, {.maxPixelSize = 16});
        if (!thumbnail || std::max(thumbnail->width(), thumbnail->height()) >
                              std::min<std::int64_t>(16, std::max(header.width, header.height)))
            return std::string("a decoded frame gives no thumbnail within its bound");
    } else if (source.statusAtIndex(0) == ImageSourceStatus::complete) {
        return std::string("a frame that did not decode is still complete");
    }
    if (source.createImageAtIndex(0) != image)
        return std::string("a second decode gave other pixels");
    if (decodes != std::vector<std::int64_t>{0})
        return "frames decoded: " + std::to_string(decodes.size());
    return std::nullopt;
}

// The clipboard's image input over the bytes: the image back unchanged within the budget, or one
// of its refusals; over the budget, the frame refusal before any decode.
inline Finding checkClipboardImageInput(const platform::Bytes& data, HeaderSize header, bool overBudget) {
    static const std::set<std::string, std::less<>> refusals = {
        "Clipboard images must contain at most 10 MiB of complete image data.",
        std::string(kClipboardFrameRefusal),
        "The image has an unsupported orientation.",
        "The image could not be decoded completely.",
    };
    const ObservedSources observed;
    try {
        const auto input = automation::ClipboardImageInput::validate(data, observed.maker());
        if (overBudget)
            return std::string("the clipboard accepted an image over its pixel budget");
        if (input.data() != data)
            return std::string("the clipboard's image input changed the bytes");
        if (HeaderSize{input.source().width, input.source().height} != header)
            return std::string("the clipboard's image input describes another size than the header's");
    } catch (const DesktopActionFailure& failure) {
        if (!refusals.contains(failure.message()))
            return "the clipboard's image input refused with " + failure.message();
        if (overBudget && failure.message() != kClipboardFrameRefusal)
            return "an image over the budget was refused with " + failure.message();
    }
    if (overBudget && !observed.decodes->empty())
        return std::string("an image over the budget was decoded by the input");
    return std::nullopt;
}

// The clipboard's preview of the bytes read under the type they claim: a preview within its
// bounds, or one of its refusals; over the budget, the frame refusal before any decode.
inline Finding checkClipboardImagePreview(const platform::Bytes& data, std::string_view uti,
                                          bool overBudget) {
    const std::string frameRefusal = "Invalid input: " + std::string(kClipboardFrameRefusal);
    static const std::set<std::string, std::less<>> refusals = {
        "Invalid input: Clipboard image data must fit the complete 10 MiB source limit.",
        "Invalid input: " + std::string(kClipboardFrameRefusal),
        "Invalid input: The clipboard image has an unsupported orientation.",
        "Invalid input: The clipboard image could not be decoded completely.",
        "Invalid input: The clipboard image preview could not be rendered.",
        "Invalid input: The clipboard image preview could not be encoded.",
        "Invalid input: The clipboard image preview exceeds the complete 900 KB result limit.",
    };
    const ObservedSources observed;
    try {
        const auto contents = automation::ClipboardImageRenderer::render(data, uti, 1, observed.maker());
        if (overBudget)
            return std::string("the clipboard previewed an image over its pixel budget");
        const auto& preview = contents.image;
        if (!preview || preview->bytes != static_cast<std::int64_t>(preview->data.size()) ||
            preview->bytes > automation::ClipboardImageRenderer::kPreviewByteLimit || preview->width < 1 ||
            preview->height < 1 || preview->width > automation::ClipboardImageRenderer::kLargestSide ||
            preview->height > automation::ClipboardImageRenderer::kLargestSide)
            return std::string("a clipboard preview outside its bounds");
    } catch (const TovikError& error) {
        const std::string description = error.localizedDescription();
        if (!refusals.contains(description))
            return "the clipboard preview refused with " + description;
        if (overBudget && description != frameRefusal)
            return "an image over the budget was refused with " + description;
    }
    if (overBudget && !observed.decodes->empty())
        return std::string("an image over the budget was decoded by the preview");
    return std::nullopt;
}

} // namespace image_source_detail

inline Finding checkImageSource(std::string_view bytes) {
    using namespace image_source_detail;
    using automation::clipboard_image::kPixelLimit;
    const platform::Bytes data(bytes.begin(), bytes.end());
    const ObservedSources observed;
    const auto source = observed.maker()(data);
    if (auto finding = checkImageSourceHeader(*source, *observed.decodes))
        return finding;

    const auto type = source->type();
    const auto header = source->count() > 0 ? imageSourceHeaderSize(*source, 0) : std::nullopt;
    const bool sized = header && header->width >= 1 && header->height >= 1;
    const bool overBudget = sized && header->width > kPixelLimit / header->height;
    if (type == "public.png" || type == "public.jpeg" || type == "public.tiff") {
        const auto accepted = automation::clipboard_image::acceptFrame(*source);
        if (const auto* frame = std::get_if<automation::clipboard_image::AcceptedFrame>(&accepted)) {
            if (overBudget)
                return std::string("a frame over the pixel budget was accepted");
            if (!header || HeaderSize{frame->width, frame->height} != *header)
                return std::string("the frame accepted is not the header's");
        }
        if (!observed.decodes->empty())
            return std::string("the budget was judged after a decode");
    }

    const bool small = sized && header->width <= kLargestDecodedFrame / header->height;
    if (small) {
        if (auto finding = checkImageSourceDecode(*source, *header, *observed.decodes))
            return finding;
    }
    if (small || overBudget) {
        if (auto finding = checkClipboardImageInput(data, header.value_or(HeaderSize{}), overBudget))
            return finding;
        if (auto finding = checkClipboardImagePreview(data, type.value_or("public.png"), overBudget))
            return finding;
    }
    return std::nullopt;
}

} // namespace tovik::fuzzing
