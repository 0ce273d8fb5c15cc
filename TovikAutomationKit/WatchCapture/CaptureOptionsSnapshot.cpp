/*
 * Writes the options snapshot as one JSON object and reads it back. The two methods must agree on
 * key names and on which keys are optional: a required key that `encode` skipped would make
 * `decode` fail. Values pass through without any range check.
 */
#include "TovikAutomationKit/WatchCapture/CaptureOptionsSnapshot.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

// The inherited fields share one flat object with `video`; there is no nested object for the base.
void CaptureOptionsSnapshot::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("duration", duration);
    object.encode("idleFps", idleFps);
    object.encode("activeFps", activeFps);
    object.encode("changeThresholdPercent", changeThresholdPercent);
    object.encode("heartbeatSeconds", heartbeatSeconds);
    object.encode("quietMsToIdle", quietMsToIdle);
    object.encode("maxFrames", maxFrames);
    // An absent cap writes no key while a cap of 0 is written, so the two stay distinct after a
    // round trip.
    object.encodeIfPresent("maxMegabytes", maxMegabytes);
    object.encode("highlightChanges", highlightChanges);
    object.encode("captureFocus", captureFocus);
    object.encodeIfPresent("resolutionCap", resolutionCap);
    object.encode("diffStrategy", diffStrategy);
    object.encodeIfPresent("diffBudgetMs", diffBudgetMs);
    object.encodeIfPresent("video", video);
}

CaptureOptionsSnapshot CaptureOptionsSnapshot::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    // Starts from the defaults and overwrites each field. A field added to `CaptureOptions` but
    // not here would silently come back as its default.
    CaptureOptionsSnapshot options;
    options.duration = object.decode<double>("duration");
    options.idleFps = object.decode<double>("idleFps");
    options.activeFps = object.decode<double>("activeFps");
    options.changeThresholdPercent = object.decode<double>("changeThresholdPercent");
    options.heartbeatSeconds = object.decode<double>("heartbeatSeconds");
    options.quietMsToIdle = object.decode<std::int64_t>("quietMsToIdle");
    options.maxFrames = object.decode<std::int64_t>("maxFrames");
    options.maxMegabytes = object.decodeIfPresent<std::int64_t>("maxMegabytes");
    options.highlightChanges = object.decode<bool>("highlightChanges");
    options.captureFocus = object.decode<CaptureFocus>("captureFocus");
    options.resolutionCap = object.decodeIfPresent<double>("resolutionCap");
    options.diffStrategy = object.decode<CaptureOptions::DiffStrategy>("diffStrategy");
    options.diffBudgetMs = object.decodeIfPresent<std::int64_t>("diffBudgetMs");
    options.video = object.decodeIfPresent<CaptureVideoOptionsSnapshot>("video");
    return options;
}

} // namespace tovik::automation
