#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Graphics/Image.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardImageContents.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardImageInput.hpp"

namespace tovik::automation {

// Turns the image bytes a clipboard read found into the read's record: the stored image's
// description and a preview of at most 1600 pixels on its longer side and 900,000 bytes, as PNG
// or, when no PNG fits, as JPEG flattened onto white. Stateless; runs on any thread.
class ClipboardImageRenderer {
public:
    // `uti` is the type the pasteboard offered the data under; `generation` the change count of
    // the read. Refusals are TovikError.invalidInput; cancellation is the platform's error.
    static ClipboardImageContents render(const platform::Bytes& data, std::string_view uti,
                                         std::int64_t generation);
    static ClipboardImageContents render(const platform::Bytes& data, std::string_view uti,
                                         std::int64_t generation,
                                         const ClipboardImageInput::SourceMaker& makeSource);

    static constexpr std::int64_t kLargestSide = 1600;
    static constexpr std::int64_t kPreviewByteLimit = 900'000;
    static constexpr double kJPEGQuality = 0.7;

private:
    // The image drawn over opaque white in an sRGB context without alpha.
    static std::shared_ptr<const platform::graphics::Image> onWhite(const platform::graphics::Image& image);
    // The image as one file of `type`, JPEG at kJPEGQuality.
    static platform::Bytes encode(std::shared_ptr<const platform::graphics::Image> image,
                                  std::string_view type);
};

} // namespace tovik::automation
