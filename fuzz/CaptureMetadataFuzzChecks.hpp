#pragma once

// What the watch capture's metadata reading holds of any bytes found in a metadata file: they
// decode to a session result or are refused with a decoding error, and a decoded result written
// again reads back equal and writes the same bytes, which is what the artifact proof relies on.
// Shared by the capture-metadata fuzzer and the corpus replay.

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureMetaSummary.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureSessionResult.hpp"
#include "fuzz/FuzzChecks.hpp"

namespace tovik::fuzzing {

inline Finding checkCaptureMetadata(std::string_view bytes) {
    namespace json = platform::json;
    const json::CoderOptions plain = json::CoderOptions::plain();
    std::optional<automation::CaptureSessionResult> decoded;
    try {
        decoded = json::decode<automation::CaptureSessionResult>(bytes, plain);
    } catch (const json::DecodingError&) {
        return std::nullopt;
    }
    automation::CaptureMetaSummary::make(*decoded);
    std::string written;
    try {
        written = json::encode(*decoded, plain);
    } catch (const json::EncodingError&) {
        // A number beyond the double range reads as infinite, which no writer can write again.
        return std::nullopt;
    }
    const auto reread = json::decode<automation::CaptureSessionResult>(written, plain);
    if (!(reread == *decoded))
        return "a written result reads back unequal";
    if (json::encode(reread, plain) != written)
        return "a written result writes other bytes the second time";
    return std::nullopt;
}

} // namespace tovik::fuzzing
