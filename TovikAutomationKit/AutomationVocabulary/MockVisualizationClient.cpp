#include "TovikAutomationKit/AutomationVocabulary/MockVisualizationClient.hpp"

#include "Platform/Core/Concurrency/MainActor.hpp"

namespace tovik::automation {

bool MockVisualizationClient::record(platform::Rect rect) {
    return platform::MainActor::run([&] {
        flashes_.push_back(rect);
        return true;
    });
}

bool MockVisualizationClient::showScreenshotFlash(platform::Rect in) {
    return record(in);
}

bool MockVisualizationClient::showWatchCapture(platform::Rect in) {
    return record(in);
}

std::vector<platform::Rect> MockVisualizationClient::flashes() const {
    return platform::MainActor::run([&] { return flashes_; });
}

} // namespace tovik::automation
