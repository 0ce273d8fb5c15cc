#pragma once

#include <string_view>

#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"
#include "TovikFoundation/SharedVocabulary/StandardErrorCode.hpp"

namespace tovik {

// The refusal of a raw key press that lacks explicit foreground consent: raw key presses
// require it unless a fresh exact receipt pins background delivery.
class RawPressPolicy {
public:
    RawPressPolicy() = delete;

    static constexpr std::string_view foregroundConsentRequiredMessage =
        "Raw key presses require explicit foreground consent unless a fresh exact receipt pins background "
        "delivery.";
    static constexpr std::string_view foregroundConsentRequiredHint =
        "Act on a fresh exact snapshot from desktop_inspect, whose window receipt pins background delivery. Prefer a "
        "semantic action when one exists.";
    static constexpr StandardErrorCode errorCode = StandardErrorCode::interactionFailed;

    // A local refusal for missing foreground consent: nothing dispatched, safe to retry once
    // the request is corrected.
    static DesktopActionOutcome foregroundConsentRefusal();
};

} // namespace tovik
