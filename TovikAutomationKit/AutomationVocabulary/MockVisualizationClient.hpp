#pragma once

#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "TovikAutomationKit/AutomationVocabulary/AutomationFeedbackClient.hpp"

namespace tovik::automation {

// Records the rectangles of capture flashes and watch captures, in call order, for tests of
// capture services; every other hook keeps its default.
class MockVisualizationClient final : public AutomationFeedbackClient {
public:
    bool showScreenshotFlash(platform::Rect in) override;
    bool showWatchCapture(platform::Rect in) override;

    std::vector<platform::Rect> flashes() const;

private:
    bool record(platform::Rect rect);

    std::vector<platform::Rect> flashes_; // main domain only
};

} // namespace tovik::automation
