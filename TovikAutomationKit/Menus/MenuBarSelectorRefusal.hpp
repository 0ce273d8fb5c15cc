#pragma once

#include <string>
#include <vector>

#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {

// The refusal of a menu-bar selector that names several status items: "Menu bar item selector
// '<selector>' is ambiguous: " and the competing names joined with ", ", before anything is
// dispatched. Each caller words its own hint.
inline DesktopActionFailure menuBarSelectorAmbiguity(const std::string& selector,
                                                     const std::vector<std::string>& candidates,
                                                     std::string hint) {
    std::string listed;
    for (const auto& candidate : candidates)
        listed += (listed.empty() ? "" : ", ") + candidate;
    return DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::invalidRequest,
        "Menu bar item selector '" + selector + "' is ambiguous: " + listed + ".", std::move(hint),
        std::nullopt, std::nullopt);
}

} // namespace tovik::automation
