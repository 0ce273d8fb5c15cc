#pragma once

#include <cstddef>
#include <functional>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Hash.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/AXNotificationSubscriptionKey.hpp"

namespace ulmark {

// Names one native registration: a notification of a process, registered either on the
// process's application element or on one element the subscriber named. All `process` keys of a
// process and notification are one key whatever element they carry, so the application element
// a key was built with never splits registrations.
struct AXObserverRegistrationKey {
#define ULMARK_REGISTRATION_SCOPE_CASES(X) X(process, 0) X(element, 1)
    PLATFORM_NESTED_ENUM(Scope, ULMARK_REGISTRATION_SCOPE_CASES)
#undef ULMARK_REGISTRATION_SCOPE_CASES

    AXNotificationSubscriptionKey subscription;
    // Built from the bare platform element: no cached attributes, children or actions.
    Element element;
    Scope scope = Scope::process;

    friend bool operator==(const AXObserverRegistrationKey& a, const AXObserverRegistrationKey& b) {
        if (a.subscription != b.subscription || a.scope != b.scope) return false;
        return a.scope == Scope::process || a.element.underlyingElement == b.element.underlyingElement;
    }

    std::size_t hash() const noexcept {
        std::size_t h = subscription.hash();
        const auto mix = [&h](std::size_t v) { platform::hashMix(h, v); };
        mix(static_cast<std::size_t>(platform::rawValue(scope)));
        if (scope == Scope::element) mix(static_cast<std::size_t>(element.underlyingElement.hash()));
        return h;
    }
};

} // namespace ulmark

template <> struct std::hash<ulmark::AXObserverRegistrationKey> {
    std::size_t operator()(const ulmark::AXObserverRegistrationKey& key) const noexcept { return key.hash(); }
};
