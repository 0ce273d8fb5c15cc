#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Hash.hpp"
#include "Ulmark/AccessibilityElementCore/AXNotification.hpp"

namespace ulmark {

// A process and a notification: what the observer centre lists as its registrations.
struct AXNotificationSubscriptionKey {
    std::int32_t pid = 0;
    AXNotification notification = AXNotification::mainWindowChanged;

    // Notifications are one case per raw name, so comparing cases compares the names.
    friend bool operator==(const AXNotificationSubscriptionKey&, const AXNotificationSubscriptionKey&) = default;

    std::size_t hash() const noexcept {
        std::size_t h = std::hash<std::int32_t>{}(pid);
        platform::hashMix(h, std::hash<std::string_view>{}(platform::rawValue(notification)));
        return h;
    }
};

} // namespace ulmark

template <> struct std::hash<ulmark::AXNotificationSubscriptionKey> {
    std::size_t operator()(const ulmark::AXNotificationSubscriptionKey& key) const noexcept { return key.hash(); }
};
