#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::automation {

// SHA-256 digests binding the bytes an observation result names outside its own fields: the
// capture's pixels and the two screenshot files. Each digest is 64 lower-case hexadecimal
// digits.
struct DesktopObservationContentDigest {
    static constexpr std::string_view algorithm = "sha256";

    std::string captureImageSHA256;
    // Present exactly when the file was hashed.
    std::optional<std::string> rawScreenshotSHA256;
    std::optional<std::string> annotatedScreenshotSHA256;

    DesktopObservationContentDigest(std::string captureImageDigest, std::optional<std::string> rawScreenshotDigest,
                                    std::optional<std::string> annotatedScreenshotDigest);
    // Digests of the given bytes; a file without contents has no digest.
    DesktopObservationContentDigest(const platform::Bytes& captureImageData,
                                    const std::optional<platform::Bytes>& rawScreenshotData,
                                    const std::optional<platform::Bytes>& annotatedScreenshotData);

    static std::string sha256(const platform::Bytes& data);
    // Throws DesktopObservationContentVerificationError.digestMismatch unless `data` has the
    // digest `expectedSHA256`: 64 hexadecimal digits in either case; any other text is a
    // mismatch, never a missing digest.
    static void verify(const platform::Bytes& data, std::string_view expectedSHA256);

    friend bool operator==(const DesktopObservationContentDigest&, const DesktopObservationContentDigest&) = default;

    static constexpr std::string_view typeName = "DesktopObservationContentDigest";
    void encode(platform::json::Encoder& encoder) const;
    static DesktopObservationContentDigest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
