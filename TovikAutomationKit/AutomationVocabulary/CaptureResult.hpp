#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Graphics/Image.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureMetadata.hpp"

namespace tovik::automation {

// One capture as every capture operation returns it: the encoded image and its description.
struct CaptureResult {
    platform::Bytes imageData;
    // Where the image was written, when it was.
    std::optional<std::string> savedPath;
    CaptureMetadata metadata;
    std::optional<std::string> warning;
    // The image `imageData` encodes, when the engine that made the bytes still holds it: what
    // decoding the bytes gives (their own decode, or the opaque image they were encoded from,
    // which the PNG keeps pixel for pixel: size, colours and text layer), so a reader in this
    // process need not decode them again. Never coded; whoever changes `imageData` drops it.
    std::shared_ptr<const platform::graphics::Image> image = nullptr;

    // The engine and the reason an earlier engine was abandoned, recorded in the diagnostics;
    // a result without diagnostics is returned unchanged. The proofs stay as the engine made
    // them: a window capture's window proof must reach the caller.
    CaptureResult withCaptureDiagnostics(std::optional<std::string> engine,
                                         std::optional<std::string> fallbackReason) const;

    // `image` when there is one, else `imageData` decoded (null, or an ImageCodecError, when the
    // bytes hold no image).
    std::shared_ptr<const platform::graphics::Image> decodedImage() const;

    static constexpr std::string_view typeName = "CaptureResult";
    void encode(platform::json::Encoder& encoder) const;
    static CaptureResult decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
