#pragma once

// What the window-list engine's tests share: the simulated desktop, an engine whose output files
// go to a directory of the test and whose time-outs run on a clock the test moves, and the
// capture gate's coordination and owner claim bound to the test's own. Test support only.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Desktop/Backends.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/AccessibilityReading/ManualDetectionClock.hpp"
#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/MockLoggingService.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitCaptureGate.hpp"
#include "TovikAutomationKit/ScreenCaptureService/LegacyScreenCaptureOperator.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation::testing {

struct LegacyCaptureTest : ::testing::Test {
    using Gate = ScreenCaptureKitCaptureGate;

    LegacyCaptureTest() {
        desktop.setScreenCaptureKitFaults({});
        ::mkdir(outputDirectory.c_str(), 0700);
    }
    ~LegacyCaptureTest() override {
        // A held ScreenCaptureKit call is let go, so no test leaves a thread waiting.
        desktop.completeHeldScreenCaptureKitCalls();
    }

    // Runs `work` with the test's coordination and owner claim, as the capture service's
    // isolated runs do.
    template <typename F> auto bound(F work) {
        return Gate::coordinationOverride().withValue(coordination, [&] {
            return Gate::processOwnerClaimOverride().withValue(claim, work);
        });
    }

    // The files the engine left behind.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(outputDirectory))
            names.push_back(entry.path().filename().string());
        return names;
    }

    // The entries logged with `message`.
    std::vector<LogEntry> logged(const std::string& message) const {
        std::vector<LogEntry> found;
        for (const LogEntry& entry : logs->loggedEntries()) {
            if (entry.message == message) found.push_back(entry);
        }
        return found;
    }

    // The text of the TovikError case `Case` (captureFailed, timeout) that `work` throws; empty
    // when it throws nothing.
    template <typename Case, typename F> static std::string failureText(F work) {
        try {
            work();
        } catch (const TovikError& error) {
            if (const auto* failed = error.as<Case>()) return failed->reason;
            return "another TovikError: " + error.localizedDescription();
        }
        return {};
    }
    template <typename F> static std::string captureFailure(F work) {
        return failureText<TovikError::CaptureFailed>(std::move(work));
    }
    template <typename F> static std::string timeoutMessage(F work) {
        return failureText<TovikError::Timeout>(std::move(work));
    }

    platform::sim::Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    platform::testing::TempDir directory;
    std::string outputDirectory = directory.path("output");
    std::shared_ptr<MockLoggingService> logs = std::make_shared<MockLoggingService>();
    std::shared_ptr<ManualDetectionClock> clock = std::make_shared<ManualDetectionClock>();
    std::shared_ptr<ScreenCaptureKitOperationCoordinator> coordinator =
        ScreenCaptureKitOperationCoordinator::make(directory.path("capture.lock"), clock);
    Gate::Coordination coordination{directory.path("operation.lock"), coordinator};
    Gate::OwnerClaim claim = [] {
        return Gate::OwnerReceipt{1, static_cast<std::int32_t>(::getpid()), 1, "sha256:x", std::nullopt};
    };
    LegacyScreenCaptureOperator engine{logs->logger("ScreenCapture"), clock, outputDirectory};
};

} // namespace tovik::automation::testing
