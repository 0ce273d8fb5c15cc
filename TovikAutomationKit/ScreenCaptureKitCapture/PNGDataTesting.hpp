/*
 * Gives tests a gtest assertion that decodes image bytes and compares the result with an image
 * held in memory. The checks go from presence to size, text layer and pixels, and the first
 * difference ends the comparison and becomes the failure message.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Graphics/Image.hpp"
#include "Platform/Graphics/ImageCodec.hpp"

namespace tovik::automation::testing {

// Whether decoding `bytes` gives `image` back as a reader sees it: its size, its text layer and
// every pixel's colour (the layout in memory may differ).
inline ::testing::AssertionResult decodesTo(const platform::Bytes& bytes,
                                            const std::shared_ptr<const platform::graphics::Image>& image) {
    // A null image fails here, before the dereferences below, so a caller may pass a pointer it
    // has not checked.
    if (!image)
        return ::testing::AssertionFailure() << "no image beside the bytes";
    const auto decoded = platform::graphics::decodeImage(bytes);
    if (!decoded)
        return ::testing::AssertionFailure() << "the bytes decode to nothing";
    // The sizes must agree before the pixel loop, which takes its bounds from the decoded image
    // but reads both images at the same coordinates.
    if (decoded->width() != image->width() || decoded->height() != image->height())
        return ::testing::AssertionFailure()
               << "the bytes decode to " << decoded->width() << "x" << decoded->height() << ", the image is "
               << image->width() << "x" << image->height();
    if (decoded->textLayer() != image->textLayer())
        return ::testing::AssertionFailure() << "the text layers differ";
    for (std::int64_t y = 0; y < decoded->height(); ++y)
        for (std::int64_t x = 0; x < decoded->width(); ++x)
            if (decoded->pixel(x, y) != image->pixel(x, y))
                return ::testing::AssertionFailure() << "the pixel at " << x << "," << y << " differs";
    return ::testing::AssertionSuccess();
}

} // namespace tovik::automation::testing
