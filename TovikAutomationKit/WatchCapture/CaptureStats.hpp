#pragma once

#include <cstdint>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::automation {

// Counters and rates of one watch capture. The counts form one partition: an attempt fails,
// gives an undecodable sample or gives a sampled frame, and a sampled frame is kept or dropped
// as unchanged. The older vocabulary (`durationMs`, `fpsIdle`, …, `framesDropped`) is derived
// from it, written beside it and read as a fallback for it.
class CaptureStats {
public:
    CaptureStats(std::int64_t totalDurationMs, std::int64_t samplingDurationMs, double requestedIdleFps,
                 double requestedActiveFps, std::int64_t captureAttempts, std::int64_t framesSampled,
                 std::int64_t captureFailures, std::int64_t framesDiffFiltered, double sampledFps,
                 double keptFps, bool lowFps, std::int64_t framesKept, std::int64_t decodeFailures,
                 bool maxFramesHit, bool maxMbHit);

    // The older vocabulary, which knew no capture failures. Derived counts saturate at the
    // integer bounds.
    CaptureStats(std::int64_t durationMs, double fpsIdle, double fpsActive, double fpsEffective,
                 std::int64_t framesKept, std::int64_t framesDropped, std::int64_t decodeFailures,
                 bool maxFramesHit, bool maxMbHit);

    std::int64_t totalDurationMs() const { return totalDurationMs_; }
    std::int64_t samplingDurationMs() const { return samplingDurationMs_; }
    double requestedIdleFps() const { return requestedIdleFps_; }
    double requestedActiveFps() const { return requestedActiveFps_; }
    std::int64_t captureAttempts() const { return captureAttempts_; }
    std::int64_t framesSampled() const { return framesSampled_; }
    std::int64_t captureFailures() const { return captureFailures_; }
    std::int64_t framesDiffFiltered() const { return framesDiffFiltered_; }
    double sampledFps() const { return sampledFps_; }
    double keptFps() const { return keptFps_; }
    bool lowFps() const { return lowFps_; }
    std::int64_t framesKept() const { return framesKept_; }
    std::int64_t decodeFailures() const { return decodeFailures_; }
    bool maxFramesHit() const { return maxFramesHit_; }
    bool maxMbHit() const { return maxMbHit_; }

    std::int64_t durationMs() const { return totalDurationMs_; }
    double fpsIdle() const { return requestedIdleFps_; }
    double fpsActive() const { return requestedActiveFps_; }
    double fpsEffective() const { return keptFps_; }
    // Failures, undecodable samples and unchanged frames together, saturating at the bounds.
    std::int64_t framesDropped() const;

    friend bool operator==(const CaptureStats&, const CaptureStats&) = default;

    static constexpr std::string_view typeName = "CaptureStats";
    void encode(platform::json::Encoder& encoder) const;
    // A document whose derived count does not fit fails as corrupted, naming the derived key.
    static CaptureStats decode(const platform::json::Decoder& decoder);

private:
    std::int64_t totalDurationMs_;
    std::int64_t samplingDurationMs_;
    double requestedIdleFps_;
    double requestedActiveFps_;
    std::int64_t captureAttempts_;
    std::int64_t framesSampled_;
    std::int64_t captureFailures_;
    std::int64_t framesDiffFiltered_;
    double sampledFps_;
    double keptFps_;
    bool lowFps_;
    std::int64_t framesKept_;
    std::int64_t decodeFailures_;
    bool maxFramesHit_;
    bool maxMbHit_;
};

} // namespace tovik::automation
