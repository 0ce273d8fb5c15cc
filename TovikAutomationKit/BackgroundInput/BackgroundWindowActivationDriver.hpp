#pragma once

#include <cstdint>
#include <vector>

#include "TovikAutomationKit/AutomationVocabulary/UIAutomationTarget.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"

namespace tovik::automation {

// Makes one exact window of a background application its application's key window without
// bringing the application to the front: a private process event record naming the window is
// posted to the owning process, after the process and the window are proven to be exactly the
// pinned ones. Main thread; keeps no state.
class BackgroundWindowActivationDriver {
public:
    BackgroundWindowActivationDriver() = delete;

    // Throws `TovikError.permissionDeniedEventSynthesizing` without posting access, a pre-dispatch
    // refusal when the runtime lacks the facility or the target changed, the cancellation error,
    // and an indeterminate failure when the post answered anything but success.
    static tovik::DesktopActionOutcome prepare(const UIAutomationTarget::ExactWindow& target);

    // The 248-byte record naming `windowID`.
    static std::vector<std::uint8_t> eventRecord(std::uint32_t windowID);
};

} // namespace tovik::automation
