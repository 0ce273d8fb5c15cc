#pragma once

#include <cstdint>
#include <optional>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Desktop/InputGate.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SharedDesktopRestorationStatus.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowPointerTarget.hpp"
#include "TovikAutomationKit/InputDrivers/GlobalPointerHitProof.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"
#include "Ulmark/AccessibilityElementCore/MouseButton.hpp"

namespace tovik::automation {

struct SharedInputActivityToken;

// Pointer input that is not a plain accessibility action, as the click, scroll and type
// services hold it: the background pixel click into one exact window, the long press and the
// restoration of the physical cursor after a foreground click. Every operation runs in the main
// domain; the waiting ones suspend.
class SyntheticInputDriving {
public:
    virtual ~SyntheticInputDriving() = default;

    // `aim`, for a click of an element, is what the point must hold right before the press and
    // each mouse-down (see BackgroundInputDriver::click); none for a point the caller named.
    virtual DesktopActionOutcome
    click(platform::Point at, ulmark::MouseButton button, std::int64_t count,
          const ExactWindowPointerTarget& target, bool allowsAccessibilityValueDelivery,
          const std::optional<GlobalPointerHitProof>& aim = std::nullopt) const = 0;
    // Through the caller's gate, which proves the hold's target before its press and its
    // release; answers how the gate's run ended.
    virtual platform::cg::InputGate::Run pressHold(platform::Point at, ulmark::MouseButton button,
                                                   double duration, platform::cg::InputGate& gate) const = 0;
    virtual SharedDesktopRestorationStatus
    restoreCursorIfOwned(platform::Point original, platform::Point lastWritten,
                         const SharedInputActivityToken& activityToken) const = 0;
};

} // namespace tovik::automation
