/*
 * Supplies the defaults a source inherits for starting, stopping and age-limited reads, each
 * passing through the main actor, so that a subclass must implement only the plain nextFrame().
 */
#include "TovikAutomationKit/AutomationVocabulary/CaptureFrameSource.hpp"

#include "Platform/Core/Concurrency/MainActor.hpp"

namespace tovik::automation {

void CaptureFrameSource::start(const CaptureFrameRequest&) {
    platform::MainActor::run([] {});
}

void CaptureFrameSource::stop() {
    platform::MainActor::run([] {});
}

std::optional<CaptureFrameSource::Frame> CaptureFrameSource::nextFrame(std::optional<double>) {
    return platform::MainActor::run([this] { return nextFrame(); });
}

} // namespace tovik::automation
