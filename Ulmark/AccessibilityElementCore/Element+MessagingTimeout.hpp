#pragma once

// The messaging time-out scope of Element. Included by Element.hpp; not meant to be included on
// its own.

#include "Platform/Core/ScopeExit.hpp"
#include "Ulmark/AccessibilityElementCore/AXMessagingTimeoutScope.hpp"

namespace ulmark {

template <typename Operation> auto Element::withMessagingTimeout(float timeout, Operation operation) const {
    requireElementDomain();
    // The nesting check comes before anything else, so a nested scope never touches the
    // running one's time-out, whatever it asks for.
    const void* key = enterMessagingTimeoutScope();
    platform::ScopeExit leave([key]() noexcept { leaveMessagingTimeoutScope(key); });
    return AXMessagingTimeoutScope::perform(
        timeout, [this](float seconds) { return applyMessagingTimeout(seconds); },
        [this, &operation]() { return operation(*this); });
}

} // namespace ulmark
