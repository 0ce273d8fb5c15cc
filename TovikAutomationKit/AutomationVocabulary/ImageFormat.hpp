#pragma once

#include "Platform/Core/Enum.hpp"

namespace tovik::automation {

// How a still image is encoded. "jpeg" is not one of its texts.
#define TOVIK_IMAGE_FORMAT_CASES(X) X(png, "png") X(jpg, "jpg")
PLATFORM_ENUM(ImageFormat, TOVIK_IMAGE_FORMAT_CASES)
#undef TOVIK_IMAGE_FORMAT_CASES

} // namespace tovik::automation
