#pragma once

#include <functional>

#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/FocusDispatchStage.hpp"

namespace tovik::automation {

// The caller's checks around each dispatch of a focus run (an error thrown by one is the
// caller's veto), shared between its creator and every run it is handed to. Main-bound.
class FocusDispatchGuard {
public:
    using StageCheck = std::function<void(FocusDispatchStage)>;

    // Without `validateAcceptedActivation` the guard checks ownership of the activation stage
    // before each wait for an accepted activation.
    FocusDispatchGuard(bool requiresStrictDispatchOwnership, StageCheck validateOwnership,
                       std::function<void()> validateAcceptedActivation = nullptr,
                       StageCheck acceptedDispatch = nullptr, StageCheck completeDispatch = nullptr);

    StageCheck validateOwnership;
    std::function<void()> validateAcceptedActivation;
    StageCheck acceptedDispatch;
    StageCheck completeDispatch;
    // An error of the pre-raise checks or of the raise ends the run, a failed verification after
    // a successful raise is not retried, and the raise completes only after a proven focus.
    bool requiresStrictDispatchOwnership = false;
    // Each goes from false to true at most once per run.
    bool acceptedApplicationActivationDispatch = false;
    bool completedStrictTerminalDispatch = false;
};

} // namespace tovik::automation
