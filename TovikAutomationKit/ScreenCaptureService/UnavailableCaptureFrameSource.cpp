/*
 * Refuses a frame request by throwing, so the caller gets an error and cannot mistake the refusal
 * for an empty frame.
 */
#include "TovikAutomationKit/ScreenCaptureService/UnavailableCaptureFrameSource.hpp"

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

std::optional<CaptureFrameSource::Frame> UnavailableCaptureFrameSource::nextFrame() {
    // The return type is spelled out because a lambda that only throws would deduce void.
    return platform::MainActor::run([]() -> std::optional<Frame> {
        throw TovikError::captureFailed("ScreenCaptureKit capture engine is not available on this host");
    });
}

} // namespace tovik::automation
