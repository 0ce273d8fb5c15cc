/*
 * Holds the outcome of one capture session: the source, the kept frames with their contact sheet,
 * the statistics, and the scope and options it ran with. It is a plain aggregate, so code that
 * builds one with braces depends on the member order. The contact accessors read through to the
 * contact sheet and hold no state of their own.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureContactSheet.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureFrameInfo.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureOptionsSnapshot.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureScope.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureStats.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureVideoArtifactCustody.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureWarning.hpp"

namespace tovik::automation {

// What a watch capture returns and writes to its metadata file. Reading the file back must
// give an equal result, which is how the written artifacts are proven.
struct CaptureSessionResult {
// The quoted strings are the values stored in JSON; changing one makes documents written with the
// old string unreadable.
#define TOVIK_CAPTURE_SESSION_SOURCE_CASES(X) X(live, "live") X(video, "video")
    PLATFORM_NESTED_ENUM(Source, TOVIK_CAPTURE_SESSION_SOURCE_CASES)
#undef TOVIK_CAPTURE_SESSION_SOURCE_CASES

    Source source;
    std::optional<std::string> videoIn;
    std::optional<std::string> videoOut;
    // Present exactly when `videoOut` is; the integrity check refuses anything else.
    std::optional<CaptureVideoArtifactCustody> videoArtifactCustody;
    std::vector<CaptureFrameInfo> frames;
    CaptureContactSheet contactSheet;
    std::string metadataFile;
    CaptureStats stats;
    CaptureScope scope;
    std::string diffAlgorithm;
    std::string diffScale;
    CaptureOptionsSnapshot options;
    std::vector<CaptureWarning> warnings;

    // Derived, so it is never written as a key of its own. A `contactColumns` key in a document is
    // ignored and the contact sheet's value counts.
    std::int64_t contactColumns() const {
        return contactSheet.columns;
    }
    std::int64_t contactRows() const {
        return contactSheet.rows;
    }
    const std::vector<std::int64_t>& contactSampledIndexes() const {
        return contactSheet.sampledFrameIndexes;
    }
    platform::Size contactThumbSize() const {
        return contactSheet.thumbSize;
    }

    // Compares member by member, and lists in order: the same warnings in another order make an
    // unequal result.
    friend bool operator==(const CaptureSessionResult&, const CaptureSessionResult&) = default;

    static constexpr std::string_view typeName = "CaptureSessionResult";
    void encode(platform::json::Encoder& encoder) const;
    static CaptureSessionResult decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
