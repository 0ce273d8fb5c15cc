#pragma once

#include <memory>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Graphics/Image.hpp"

namespace tovik::automation {

// The image as PNG bytes, for every capture that answers an image. Throws
// TovikError::captureFailed "Failed to create PNG destination" when no encoder can be set up for
// it, and "Failed to finalize PNG data" when the encoder refuses the image.
platform::Bytes pngData(const platform::graphics::Image& image);

// `image` when decoding `pngData(*image)` gives its size, pixel colours and text layer back
// exactly, for a capture result's `image`; else null. That holds for an opaque image: the PNG
// keeps straight colour, which for an alpha of 255 is the stored colour, and the text layer as it
// is. A pixel with any other alpha may come back changed (a premultiplied one un-premultiplied
// and rounded), so such an image is not offered.
std::shared_ptr<const platform::graphics::Image>
pngRoundTripImage(const std::shared_ptr<const platform::graphics::Image>& image);

} // namespace tovik::automation
