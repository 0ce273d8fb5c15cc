/*
 * Turns the raw counts of a finished capture into its result. The statistics come first, because
 * the closing warnings are decided partly from them, and both then go into the result together
 * with the builder's own settings. The source kind matters throughout: live and video captures
 * differ in which rate check, frame cap and decode warning apply.
 */
#include "TovikAutomationKit/WatchCapture/WatchCaptureResultBuilder.hpp"

#include <algorithm>
#include <map>

#include "Platform/Core/Text/Describe.hpp"

namespace tovik::automation {

namespace {

// Two decimals after a point whatever the process's locale: the details are read by programs.
std::string resultRateText(double value) {
    return platform::text::fixed(value, 2);
}

bool hasWarningCode(const std::vector<CaptureWarning>& warnings, CaptureWarning::Code code) {
    return std::any_of(warnings.begin(), warnings.end(),
                       [code](const CaptureWarning& warning) { return warning.code == code; });
}

} // namespace

CaptureStats WatchCaptureResultBuilder::makeStats(const Input& input) const {
    const auto& sampling = input.sampling;
    const double seconds = static_cast<double>(sampling.durationNs) / 1e9;
    const auto kept = static_cast<std::int64_t>(input.frames.size());
    // Without a sampling duration the rate is 0, which avoids dividing by zero. Otherwise 12
    // frames in 10 s give 1.2 per second.
    const double sampledFps =
        sampling.durationNs == 0 ? 0 : static_cast<double>(sampling.framesSampled) / seconds;
    const double keptFps = sampling.durationNs == 0 ? 0 : static_cast<double>(kept) / seconds;
    bool lowFps = false;
    // Only a live source can fall behind its cadence. With 20 intervals requested over 10 s the
    // requested rate is 2 per second and the threshold 1.6, so 1.2 sampled frames per second is
    // low while exactly 1.6 is meant to pass. A cadence duration of 0 makes the threshold 0, which
    // no rate falls below.
    if (sourceKind == CaptureSessionResult::Source::live && sampling.requestedCadenceIntervals >= 1) {
        const double requestedRate =
            sampling.requestedCadenceDurationNs == 0
                ? 0
                : static_cast<double>(sampling.requestedCadenceIntervals) /
                      (static_cast<double>(sampling.requestedCadenceDurationNs) / 1e9);
        lowFps = sampledFps < 0.8 * requestedRate;
    }
    // A video is capped by the frames its source returned, even those not kept; a live capture by
    // the frames kept.
    const std::int64_t capCount =
        sourceKind == CaptureSessionResult::Source::video ? input.returnedFrameAttempts : kept;
    // The integer division counts whole mebibytes only: with a limit of 10, 10,485,759 bytes count
    // as 9 and do not reach it, 10,485,760 do. Without a limit this stays false.
    const bool maxMbHit = options.maxMegabytes && input.totalBytes / 1'048'576 >= *options.maxMegabytes;
    return CaptureStats(input.totalDurationMs, static_cast<std::int64_t>(sampling.durationNs / 1'000'000),
                        options.idleFps, options.activeFps, sampling.captureAttempts, sampling.framesSampled,
                        sampling.captureFailures, sampling.framesDiffFiltered, sampledFps, keptFps, lowFps,
                        kept, input.sourceDiagnostics.decodeFailures(), capCount >= options.maxFrames,
                        maxMbHit);
}

std::vector<CaptureWarning> WatchCaptureResultBuilder::captureWarnings(
    const std::vector<CaptureFrameInfo>& frames, const std::vector<CaptureWarning>& warnings,
    const CaptureFrameSourceDiagnostics& sourceDiagnostics, const CaptureStats& stats) const {
    // The session's own warnings come first and unchanged; those added below follow in a fixed
    // order.
    std::vector<CaptureWarning> result = warnings;
    const std::int64_t failures = sourceDiagnostics.decodeFailures();
    // A decode warning the session already raised is kept as it is, so the same trouble is not
    // reported twice.
    if (sourceKind == CaptureSessionResult::Source::video && failures > 0 &&
        !hasWarningCode(result, CaptureWarning::Code::videoDecodeFailure)) {
        std::map<std::string, std::string> details{{"count", std::to_string(failures)}};
        if (sourceDiagnostics.firstDecodeError())
            details["first_error"] = *sourceDiagnostics.firstDecodeError();
        if (sourceDiagnostics.lastDecodeError())
            details["last_error"] = *sourceDiagnostics.lastDecodeError();
        result.push_back(
            CaptureWarning{CaptureWarning::Code::videoDecodeFailure,
                           "Skipped " + std::to_string(failures) + " undecodable video sample(s)", details});
    }
    // A lone frame, or none, means no motion only if nothing else explains the shortage. Decode
    // failures, failed captures or a transient failure warning each rule the message out.
    if (failures <= 0 && stats.captureFailures() <= 0 &&
        !hasWarningCode(result, CaptureWarning::Code::transientCaptureFailure) && frames.size() <= 1)
        result.push_back(CaptureWarning{CaptureWarning::Code::noMotion,
                                        "No motion detected; only key frames captured", std::nullopt});
    if (stats.lowFps())
        result.push_back(CaptureWarning{
            CaptureWarning::Code::lowFps,
            "Live capture sampling fell below 80% of the requested adaptive cadence",
            std::map<std::string, std::string>{{"sampled_fps", resultRateText(stats.sampledFps())},
                                               {"idle_fps", resultRateText(stats.requestedIdleFps())},
                                               {"active_fps", resultRateText(stats.requestedActiveFps())}}});
    return result;
}

CaptureSessionResult WatchCaptureResultBuilder::build(const Input& input) const {
    // Computed once and used for both the statistics and the warnings, so the low-rate flag and
    // its warning cannot disagree.
    const CaptureStats stats = makeStats(input);
    CaptureOptionsSnapshot snapshot;
    // Assigns just the base part of the snapshot, copying the capture options whole; the video
    // options are the snapshot's own addition and are set separately.
    static_cast<CaptureOptions&>(snapshot) = options;
    snapshot.video = videoOptions;
    return CaptureSessionResult{
        sourceKind,
        videoIn,
        videoOut,
        videoArtifactCustody,
        input.frames,
        input.contactSheet,
        input.metadataURL,
        stats,
        scope,
        options.diffStrategy == CaptureOptions::DiffStrategy::quality ? "quality" : "fast",
        diffScale,
        snapshot,
        captureWarnings(input.frames, input.warnings, input.sourceDiagnostics, stats)};
}

} // namespace tovik::automation
