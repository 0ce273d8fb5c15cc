#pragma once

#include "Platform/Core/Bytes.hpp"
#include "Platform/Graphics/Image.hpp"

namespace tovik::automation {

// The image as PNG bytes, for every capture that answers an image. Throws
// TovikError::captureFailed "Failed to create PNG destination" when no encoder can be set up for
// it, and "Failed to finalize PNG data" when the encoder refuses the image.
platform::Bytes pngData(const platform::graphics::Image& image);

} // namespace tovik::automation
