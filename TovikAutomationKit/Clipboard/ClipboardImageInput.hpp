#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <variant>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Graphics/ImageSource.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardImageContents.hpp"

namespace tovik::automation {

// Image bytes a caller wants to put on the clipboard, checked to be one complete PNG, JPEG or
// TIFF frame within the source limits, with their description.
class ClipboardImageInput {
public:
    // Checks `data` and returns it unchanged with its description. Refusals are pre-dispatch
    // refusals (route local, reason invalid_request); cancellation is the platform's error.
    static ClipboardImageInput validate(const platform::Bytes& data);

    const platform::Bytes& data() const { return data_; }
    const ClipboardImageContents::Source& source() const { return source_; }

    // The image source the checks read; substituted by tests that need answers no codec gives.
    using SourceMaker =
        std::function<std::shared_ptr<platform::graphics::ImageSource>(const platform::Bytes&)>;
    static ClipboardImageInput validate(const platform::Bytes& data, const SourceMaker& makeSource);

private:
    ClipboardImageInput(platform::Bytes data, ClipboardImageContents::Source source)
        : data_(std::move(data)), source_(std::move(source)) {}

    platform::Bytes data_;
    ClipboardImageContents::Source source_;
};

// What reads and writes of clipboard images accept alike: at most 10 MiB of data, one complete
// frame of valid pixel sizes within the 64-million-pixel budget (judged on the header before
// any pixel is decoded), an orientation from 1 to 8.
namespace clipboard_image {

inline constexpr std::int64_t kSourceDataLimit = 10'485'760;
inline constexpr std::int64_t kPixelLimit = 64'000'000;

// The frame's header as accepted; the orientation is 1 when the frame carries no number.
struct AcceptedFrame {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t orientation = 1;
};
enum class FrameRefusal { frame, orientation };

bool fitsSourceDataLimit(const platform::Bytes& data);
// A pixel size: a finite, integral number from 1 to kPixelLimit; nothing for anything else.
std::optional<std::int64_t> dimension(const platform::Value* value);
// The count, status and header checks of a source whose type the caller has already accepted.
std::variant<AcceptedFrame, FrameRefusal> acceptFrame(const platform::graphics::ImageSource& source);
// The codecs' image source.
std::shared_ptr<platform::graphics::ImageSource> makeCodecSource(const platform::Bytes& data);

} // namespace clipboard_image

} // namespace tovik::automation
