/*
 * Computes the digests of an observation's capture image and screenshot files, checks bytes
 * against a digest, and codes the set as JSON. Construction from bytes hashes each of them and
 * hands the texts to the constructor that takes finished digests. Decoding uses that same
 * constructor and so accepts any text; only `verify` judges whether a digest is well formed.
 */
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationContentDigest.hpp"

#include <utility>

#include "Platform/Core/Crypto/Hex.hpp"
#include "Platform/Core/Crypto/SHA256.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationContentVerificationError.hpp"

namespace tovik::automation {

namespace {
// Keeps absent and empty apart: `std::nullopt` stays without a digest, while zero bytes that are
// present get the digest of empty input.
std::optional<std::string> digestOf(const std::optional<platform::Bytes>& data) {
    if (!data)
        return std::nullopt;
    return DesktopObservationContentDigest::sha256(*data);
}
} // namespace

DesktopObservationContentDigest::DesktopObservationContentDigest(std::string captureImageDigest,
                                                                 std::optional<std::string> rawScreenshotDigest,
                                                                 std::optional<std::string> annotatedScreenshotDigest)
    : captureImageSHA256(std::move(captureImageDigest)), rawScreenshotSHA256(std::move(rawScreenshotDigest)),
      annotatedScreenshotSHA256(std::move(annotatedScreenshotDigest)) {}

DesktopObservationContentDigest::DesktopObservationContentDigest(
    const platform::Bytes& captureImageData, const std::optional<platform::Bytes>& rawScreenshotData,
    const std::optional<platform::Bytes>& annotatedScreenshotData)
    : DesktopObservationContentDigest(sha256(captureImageData), digestOf(rawScreenshotData),
                                      digestOf(annotatedScreenshotData)) {}

std::string DesktopObservationContentDigest::sha256(const platform::Bytes& data) {
    return platform::crypto::hexEncode(platform::crypto::SHA256::hash(data));
}

// Compares decoded bytes rather than text, which is why the case of the digits makes no
// difference.
void DesktopObservationContentDigest::verify(const platform::Bytes& data, std::string_view expectedSHA256) {
    // Exactly 64 digits decode to exactly the 32 bytes of a digest; the decoder takes either case
    // and refuses every other character.
    const auto expected = expectedSHA256.size() == 64 ? platform::crypto::hexDecode(expectedSHA256) : std::nullopt;
    // The order matters: a malformed text leaves `expected` empty, and testing that first keeps it
    // from being dereferenced and skips hashing `data`. Both failures raise the same error.
    if (!expected || *expected != platform::crypto::SHA256::hash(data))
        throw DesktopObservationContentVerificationError::digestMismatch();
}

void DesktopObservationContentDigest::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("captureImageSHA256", captureImageSHA256);
    object.encodeIfPresent("rawScreenshotSHA256", rawScreenshotSHA256);
    object.encodeIfPresent("annotatedScreenshotSHA256", annotatedScreenshotSHA256);
}

// The capture digest is required and its absence fails the decoding. A screenshot digest that is
// absent or null becomes `std::nullopt`.
DesktopObservationContentDigest DesktopObservationContentDigest::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    return DesktopObservationContentDigest(object.decode<std::string>("captureImageSHA256"),
                                           object.decodeIfPresent<std::string>("rawScreenshotSHA256"),
                                           object.decodeIfPresent<std::string>("annotatedScreenshotSHA256"));
}

} // namespace tovik::automation
