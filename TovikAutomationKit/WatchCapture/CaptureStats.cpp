#include "TovikAutomationKit/WatchCapture/CaptureStats.hpp"

#include <limits>
#include <optional>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

namespace {

std::int64_t saturatingStatsSum(std::int64_t a, std::int64_t b) {
    if (const auto sum = platform::checkedAdd(a, b))
        return *sum;
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::int64_t saturatingStatsDifference(std::int64_t a, std::int64_t b) {
    if (const auto difference = platform::checkedSubtract(a, b))
        return *difference;
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

constexpr const char* statsDerivedCountTooLarge = "Derived count does not fit in Int.";

} // namespace

CaptureStats::CaptureStats(std::int64_t totalDurationMs, std::int64_t samplingDurationMs,
                           double requestedIdleFps, double requestedActiveFps, std::int64_t captureAttempts,
                           std::int64_t framesSampled, std::int64_t captureFailures,
                           std::int64_t framesDiffFiltered, double sampledFps, double keptFps, bool lowFps,
                           std::int64_t framesKept, std::int64_t decodeFailures, bool maxFramesHit,
                           bool maxMbHit)
    : totalDurationMs_(totalDurationMs), samplingDurationMs_(samplingDurationMs),
      requestedIdleFps_(requestedIdleFps), requestedActiveFps_(requestedActiveFps),
      captureAttempts_(captureAttempts), framesSampled_(framesSampled), captureFailures_(captureFailures),
      framesDiffFiltered_(framesDiffFiltered), sampledFps_(sampledFps), keptFps_(keptFps), lowFps_(lowFps),
      framesKept_(framesKept), decodeFailures_(decodeFailures), maxFramesHit_(maxFramesHit),
      maxMbHit_(maxMbHit) {}

CaptureStats::CaptureStats(std::int64_t durationMs, double fpsIdle, double fpsActive, double fpsEffective,
                           std::int64_t framesKept, std::int64_t framesDropped, std::int64_t decodeFailures,
                           bool maxFramesHit, bool maxMbHit)
    : totalDurationMs_(durationMs), samplingDurationMs_(durationMs), requestedIdleFps_(fpsIdle),
      requestedActiveFps_(fpsActive), captureAttempts_(saturatingStatsSum(framesKept, framesDropped)),
      framesSampled_(0), captureFailures_(0),
      framesDiffFiltered_(
          std::max<std::int64_t>(0, saturatingStatsDifference(framesDropped, decodeFailures))),
      sampledFps_(fpsEffective), keptFps_(fpsEffective), lowFps_(false), framesKept_(framesKept),
      decodeFailures_(decodeFailures), maxFramesHit_(maxFramesHit), maxMbHit_(maxMbHit) {
    framesSampled_ = saturatingStatsSum(framesKept_, framesDiffFiltered_);
}

std::int64_t CaptureStats::framesDropped() const {
    return saturatingStatsSum(saturatingStatsSum(captureFailures_, decodeFailures_), framesDiffFiltered_);
}

void CaptureStats::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("totalDurationMs", totalDurationMs_);
    object.encode("samplingDurationMs", samplingDurationMs_);
    object.encode("requestedIdleFps", requestedIdleFps_);
    object.encode("requestedActiveFps", requestedActiveFps_);
    object.encode("captureAttempts", captureAttempts_);
    object.encode("framesSampled", framesSampled_);
    object.encode("captureFailures", captureFailures_);
    object.encode("framesDiffFiltered", framesDiffFiltered_);
    object.encode("sampledFps", sampledFps_);
    object.encode("keptFps", keptFps_);
    object.encode("lowFps", lowFps_);
    object.encode("durationMs", durationMs());
    object.encode("fpsIdle", fpsIdle());
    object.encode("fpsActive", fpsActive());
    object.encode("fpsEffective", fpsEffective());
    object.encode("framesKept", framesKept_);
    object.encode("framesDropped", framesDropped());
    object.encode("decodeFailures", decodeFailures_);
    object.encode("maxFramesHit", maxFramesHit_);
    object.encode("maxMbHit", maxMbHit_);
}

CaptureStats CaptureStats::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    const auto count = [&](std::string_view key, std::int64_t fallback) {
        return object.decodeIfPresent<std::int64_t>(key).value_or(fallback);
    };
    const auto rate = [&](std::string_view key, double fallback) {
        return object.decodeIfPresent<double>(key).value_or(fallback);
    };
    const auto derived = [&](std::string_view key, std::optional<std::int64_t> value) {
        if (!value)
            object.corrupted(key, statsDerivedCountTooLarge);
        return *value;
    };

    const std::int64_t durationMs = count("durationMs", 0);
    const double fpsIdle = rate("fpsIdle", 0);
    const double fpsActive = rate("fpsActive", 0);
    const double fpsEffective = rate("fpsEffective", 0);
    const std::int64_t framesDropped = count("framesDropped", 0);

    const std::int64_t totalDurationMs = count("totalDurationMs", durationMs);
    const std::int64_t samplingDurationMs = count("samplingDurationMs", durationMs);
    const double requestedIdleFps = rate("requestedIdleFps", fpsIdle);
    const double requestedActiveFps = rate("requestedActiveFps", fpsActive);
    const auto framesKept = object.decode<std::int64_t>("framesKept");
    const std::int64_t decodeFailures = count("decodeFailures", 0);
    const std::int64_t captureFailures = count("captureFailures", 0);

    std::int64_t framesDiffFiltered = 0;
    if (const auto stored = object.decodeIfPresent<std::int64_t>("framesDiffFiltered")) {
        framesDiffFiltered = *stored;
    } else {
        const auto partial = platform::checkedSubtract(framesDropped, captureFailures);
        const auto remainder = partial ? platform::checkedSubtract(*partial, decodeFailures) : std::nullopt;
        framesDiffFiltered = std::max<std::int64_t>(0, derived("framesDiffFiltered", remainder));
    }

    std::int64_t framesSampled = 0;
    if (const auto stored = object.decodeIfPresent<std::int64_t>("framesSampled")) {
        framesSampled = *stored;
    } else {
        framesSampled = derived("framesSampled", platform::checkedAdd(framesKept, framesDiffFiltered));
    }

    std::int64_t captureAttempts = 0;
    if (const auto stored = object.decodeIfPresent<std::int64_t>("captureAttempts")) {
        captureAttempts = *stored;
    } else {
        const auto partial = platform::checkedAdd(framesSampled, captureFailures);
        const auto sum = partial ? platform::checkedAdd(*partial, decodeFailures) : std::nullopt;
        captureAttempts = derived("captureAttempts", sum);
    }

    const double sampledFps = rate("sampledFps", fpsEffective);
    const double keptFps = rate("keptFps", fpsEffective);
    const bool lowFps = object.decodeIfPresent<bool>("lowFps").value_or(false);
    const auto maxFramesHit = object.decode<bool>("maxFramesHit");
    const auto maxMbHit = object.decode<bool>("maxMbHit");

    return CaptureStats(totalDurationMs, samplingDurationMs, requestedIdleFps, requestedActiveFps,
                        captureAttempts, framesSampled, captureFailures, framesDiffFiltered, sampledFps,
                        keptFps, lowFps, framesKept, decodeFailures, maxFramesHit, maxMbHit);
}

} // namespace tovik::automation
