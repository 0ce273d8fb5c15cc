#pragma once

// What the ScreenCaptureKit engine's tests share: the capture scene (an editor window of 800 × 600
// points on the main display of scale 2, a display of scale 1 left of it), an engine whose plan
// cache runs on the test's clock and whose retry waits are recorded, and the capture gate bound to
// the test's coordination and owner claim. Test support only.

#include <chrono>
#include <memory>
#include <vector>

#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Value.hpp"
#include "Platform/Sim/SimCaptureTestScene.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MockVisualizationClient.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitOperator.hpp"
#include "TovikAutomationKit/ScreenCaptureService/LegacyScreenCaptureTesting.hpp"
#include "TovikAutomationKit/ScreenCaptureService/SingleShotFrameSource.hpp"

namespace tovik::automation::testing {

struct ScreenCaptureKitOperatorTest : LegacyCaptureTest {
    using Scene = platform::sim::testing::CaptureScene;

    template <typename F> auto boundQuietly(F work) {
        return bound(
            [&] { return Gate::postCaptureSettleOverride().withValue(Gate::SettleTiming::immediate(), work); });
    }
    // Moves the window to `origin` through accessibility, as its user would.
    void moveWindow(std::uint32_t windowID, platform::Point origin) {
        const auto element = *desktop.windowElement(windowID);
        desktop.backends().ax->setAttributeValue(element, "AXPosition",
                                                 platform::Value::box(platform::ValueBox::point(origin)));
    }
    std::int64_t calls() const { return desktop.screenCaptureKitCalls().started; }

    Scene scene{desktop, 2};
    std::shared_ptr<MockVisualizationClient> feedback = std::make_shared<MockVisualizationClient>();
    std::vector<std::chrono::nanoseconds> waits;
    std::shared_ptr<ScreenCaptureKitOperator> sck = std::make_shared<ScreenCaptureKitOperator>(
        logs->logger("ScreenCapture"), feedback,
        std::make_shared<SingleShotFrameSource>(logs->logger("ScreenCapture")), clock,
        [this](std::chrono::nanoseconds wait) { waits.push_back(wait); });
};

} // namespace tovik::automation::testing
