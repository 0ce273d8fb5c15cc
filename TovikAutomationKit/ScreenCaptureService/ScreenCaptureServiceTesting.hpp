#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Desktop/ScreenCaptureKitBackend.hpp"
#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/MockLoggingService.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureOperating.hpp"

// For tests of the capture engines' callers: results with diagnostics, ScreenCaptureKit's
// declined-stream errors, scripted operators, and the log lines a mock logging service kept.

namespace tovik::automation::testing {

// A capture result whose diagnostics the fallback runner can stamp, told apart by its bytes.
inline CaptureResult capturedResult(std::string bytes, CaptureMode mode = CaptureMode::screen,
                                    std::optional<ServiceApplicationInfo> application = std::nullopt,
                                    std::optional<std::string> fallbackReason = std::nullopt) {
    CaptureDiagnostics diagnostics;
    diagnostics.fallbackReason = std::move(fallbackReason);
    return CaptureResult{platform::Bytes(bytes.begin(), bytes.end()), std::nullopt,
                         CaptureMetadata(platform::Size{4, 2}, mode, std::nullopt, std::move(application), std::nullopt,
                                         std::nullopt, platform::Date(), diagnostics),
                         std::nullopt};
}

inline std::string capturedBytes(const CaptureResult& result) {
    return std::string(result.imageData.begin(), result.imageData.end());
}

// ScreenCaptureKit's user-declined stream error with the given description.
inline std::exception_ptr declinedStream(std::string description) {
    return std::make_exception_ptr(
        platform::ErrorObject(std::string(platform::sck::kSCStreamErrorDomain), platform::sck::kSCStreamErrorUserDeclined,
                              {{std::string(platform::NSLocalizedDescriptionKey), std::move(description)}}));
}

// One engine whose captures answer from a script (the last answer repeats), recording each
// call's kind, its correlation id and whether it ran in the main domain.
template <ScreenCaptureAPI Engine> class ScriptedCaptureOperator final : public ScreenCaptureOperating<Engine> {
public:
    using Answer = std::function<CaptureResult()>;

    struct Call {
        std::string kind;
        std::string correlationId;
        std::optional<std::int64_t> index;
        std::optional<std::int32_t> pid;
        bool inMainDomain = false;
    };

    void answer(Answer next) { answers_.push_back(std::move(next)); }
    // Forgets the answers and the calls.
    void reset() {
        answers_.clear();
        calls.clear();
    }
    void answer(const CaptureResult& result) {
        answers_.push_back([result] { return result; });
    }
    void fail(std::exception_ptr error) {
        answers_.push_back([error]() -> CaptureResult { std::rethrow_exception(error); });
    }

    CaptureResult captureScreen(std::optional<std::int64_t> displayIndex, const std::string& correlationId,
                                CaptureVisualizerMode, CaptureScalePreference) override {
        return next({"screen", correlationId, displayIndex, std::nullopt, platform::MainActor::isCurrent()});
    }
    CaptureResult captureWindow(const ServiceApplicationInfo& app, std::optional<std::int64_t> windowIndex,
                                const std::string& correlationId, CaptureVisualizerMode, CaptureScalePreference) override {
        return next({"window", correlationId, windowIndex, app.processIdentifier, platform::MainActor::isCurrent()});
    }
    CaptureResult captureWindow(std::uint32_t windowID, const std::string& correlationId, CaptureVisualizerMode,
                                CaptureScalePreference) override {
        return next({"windowID", correlationId, windowID, std::nullopt, platform::MainActor::isCurrent()});
    }
    CaptureResult captureArea(const platform::Rect&, const std::string& correlationId, CaptureScalePreference) override {
        return next({"area", correlationId, std::nullopt, std::nullopt, platform::MainActor::isCurrent()});
    }

    std::vector<Call> calls;

private:
    CaptureResult next(Call call) {
        calls.push_back(std::move(call));
        if (answers_.empty()) throw platform::ErrorObject("ScriptedCaptureOperator", 1);
        Answer answer = answers_.front();
        if (answers_.size() > 1) answers_.pop_front();
        return answer();
    }

    std::deque<Answer> answers_;
};

// The messages the mock kept at `level`, in order.
inline std::vector<std::string> loggedMessages(const MockLoggingService& logging, protocols::LogLevel level) {
    std::vector<std::string> messages;
    for (const LogEntry& entry : logging.loggedEntries())
        if (entry.level == level) messages.push_back(entry.message);
    return messages;
}

// The first entry with this message.
inline std::optional<LogEntry> loggedEntry(const MockLoggingService& logging, const std::string& message) {
    for (const LogEntry& entry : logging.loggedEntries())
        if (entry.message == message) return entry;
    return std::nullopt;
}

} // namespace tovik::automation::testing
