#pragma once

#include <cstdint>
#include <string>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Crypto/Hex.hpp"
#include "Platform/Core/Crypto/SHA256.hpp"
#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Graphics/Image.hpp"
#include "Platform/Graphics/ImageCodec.hpp"

namespace tovik::automation::testing {

// An opaque image of one colour, premultiplied (alpha last).
inline std::shared_ptr<const platform::graphics::Image>
solidCaptureImage(std::int64_t width, std::int64_t height, std::uint8_t red, std::uint8_t green,
                  std::uint8_t blue) {
    platform::Bytes pixels;
    pixels.reserve(static_cast<std::size_t>(width * height * 4));
    for (std::int64_t i = 0; i < width * height; ++i) {
        pixels.insert(pixels.end(), {red, green, blue, 255});
    }
    return platform::graphics::Image::make(
        width, height, platform::graphics::ImageAlphaInfo::premultipliedLast, width * 4, std::move(pixels));
}

inline std::string captureSHA256(const platform::Bytes& bytes) {
    return platform::crypto::hexEncode(platform::crypto::SHA256::hash(bytes));
}

// Writes `bytes` to `path` and gives their digest.
inline std::string writeCaptureFile(const std::string& path, const platform::Bytes& bytes) {
    platform::fs::writeFileAtomically(path, bytes);
    return captureSHA256(bytes);
}

// A PNG of one solid colour, written to `path`; gives its digest.
inline std::string writeSolidCapturePNG(const std::string& path, std::int64_t width, std::int64_t height,
                                        std::uint8_t grey = 128) {
    return writeCaptureFile(
        path, platform::graphics::encodePNG(*solidCaptureImage(width, height, grey, grey, grey)));
}

} // namespace tovik::automation::testing
