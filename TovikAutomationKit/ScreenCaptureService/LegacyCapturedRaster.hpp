#pragma once

#include <memory>
#include <optional>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Graphics/Image.hpp"

namespace tovik::automation {

// One raster of the window-list engine. `pngData` are the screenshot tool's bytes exactly as it
// wrote them, present only while `image` is the image decoded from them: a consumer hands them
// on as the result's image data only when the image it returns is this very image.
struct LegacyCapturedRaster {
    std::shared_ptr<const platform::graphics::Image> image;
    std::optional<platform::Bytes> pngData;

    LegacyCapturedRaster(std::shared_ptr<const platform::graphics::Image> image_,
                         std::optional<platform::Bytes> pngData_ = std::nullopt)
        : image(std::move(image_)), pngData(std::move(pngData_)) {}

    // The tool's output, checked chunk by chunk before it is decoded, and decoded into a bitmap
    // that holds every row it claims. Throws TovikError::captureFailed "Failed to decode
    // screencapture output" otherwise.
    explicit LegacyCapturedRaster(platform::Bytes systemScreencapturePNG);
};

} // namespace tovik::automation
