#include "TovikAutomationKit/AutomationVocabulary/NoOpCaptureFrameSource.hpp"

#include "Platform/Core/Concurrency/MainActor.hpp"

namespace tovik::automation {

std::optional<CaptureFrameSource::Frame> NoOpCaptureFrameSource::nextFrame() {
    return platform::MainActor::run([]() -> std::optional<Frame> { return std::nullopt; });
}

std::optional<CaptureFrameSource::Frame> NoOpCaptureFrameSource::nextFrame(std::optional<double>) {
    return nextFrame();
}

} // namespace tovik::automation
