#pragma once

#include <cstdint>
#include <optional>

#include "Platform/Core/Enum.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureFocus.hpp"

namespace tovik::automation {

// How a watch capture samples. Stored as given; the timing fields are checked when the
// capture loop starts.
struct CaptureOptions {
    // How consecutive frames are compared.
#define TOVIK_CAPTURE_DIFF_STRATEGY_CASES(X) X(fast, "fast") X(quality, "quality")
    PLATFORM_NESTED_ENUM(DiffStrategy, TOVIK_CAPTURE_DIFF_STRATEGY_CASES)
#undef TOVIK_CAPTURE_DIFF_STRATEGY_CASES

    double duration = 0;
    double idleFps = 0;
    double activeFps = 0;
    double changeThresholdPercent = 0;
    // 0 or less turns the heartbeat off.
    double heartbeatSeconds = 0;
    // A negative value counts as 0.
    std::int64_t quietMsToIdle = 0;
    std::int64_t maxFrames = 0;
    // In units of 1,048,576 bytes; absent: no cap.
    std::optional<std::int64_t> maxMegabytes;
    bool highlightChanges = false;
    CaptureFocus captureFocus = CaptureFocus::auto_;
    // Longest side in pixels; absent: no cap.
    std::optional<double> resolutionCap;
    DiffStrategy diffStrategy = DiffStrategy::fast;
    std::optional<std::int64_t> diffBudgetMs;

    friend bool operator==(const CaptureOptions&, const CaptureOptions&) = default;
};

} // namespace tovik::automation
