#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TovikAutomationKit/WatchCapture/CaptureSessionResult.hpp"
#include "TovikAutomationKit/WatchCapture/WatchCaptureSession.hpp"

namespace tovik::automation {

// Assembles a finished capture's result: statistics from the sampling metrics and the warnings
// only the end can tell. Pure; never fails.
struct WatchCaptureResultBuilder {
    struct Input {
        std::vector<CaptureFrameInfo> frames;
        CaptureContactSheet contactSheet;
        // The metadata file's path.
        std::string metadataURL;
        std::int64_t totalDurationMs = 0;
        WatchCaptureSession::SamplingMetrics sampling;
        // Frames the source returned (what a video's frame cap counts).
        std::int64_t returnedFrameAttempts = 0;
        std::int64_t totalBytes = 0;
        std::vector<CaptureWarning> warnings;
        CaptureFrameSourceDiagnostics sourceDiagnostics{0, std::nullopt, std::nullopt};
    };

    CaptureSessionResult::Source sourceKind = CaptureSessionResult::Source::live;
    std::optional<std::string> videoIn;
    std::optional<std::string> videoOut;
    std::optional<CaptureVideoArtifactCustody> videoArtifactCustody;
    CaptureScope scope;
    CaptureOptions options;
    std::optional<CaptureVideoOptionsSnapshot> videoOptions;
    std::string diffScale;

    CaptureSessionResult build(const Input& input) const;
    CaptureStats makeStats(const Input& input) const;
    std::vector<CaptureWarning> captureWarnings(const std::vector<CaptureFrameInfo>& frames,
                                                const std::vector<CaptureWarning>& warnings,
                                                const CaptureFrameSourceDiagnostics& sourceDiagnostics,
                                                const CaptureStats& stats) const;
};

} // namespace tovik::automation
