#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Hash.hpp"
#include "Ulmark/AccessibilityElementCore/AXNotification.hpp"

namespace ulmark {

// A process and a notification, as the library's callers may name them; compared and hashed
// like `AXNotificationSubscriptionKey`.
struct AXObserverKeyAndPID {
    std::int32_t pid = 0;
    AXNotification key = AXNotification::mainWindowChanged;

    friend bool operator==(const AXObserverKeyAndPID&, const AXObserverKeyAndPID&) = default;

    std::size_t hash() const noexcept {
        std::size_t h = std::hash<std::int32_t>{}(pid);
        platform::hashMix(h, std::hash<std::string_view>{}(platform::rawValue(key)));
        return h;
    }
};

} // namespace ulmark

template <> struct std::hash<ulmark::AXObserverKeyAndPID> {
    std::size_t operator()(const ulmark::AXObserverKeyAndPID& key) const noexcept { return key.hash(); }
};
