#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/AXElementRef.hpp"
#include "Platform/Desktop/Value.hpp"
#include "Ulmark/AccessibilityElementCore/AXNotification.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/AXStoredNotificationHandler.hpp"

namespace ulmark {

// One delivered notification, as the observer centre hands it to the subscription store.
struct AXObserverNotificationEvent {
    std::shared_ptr<platform::ax::Observer> observer;
    // The sending element's process, not the observer's.
    std::int32_t pid = 0;
    AXNotification notification = AXNotification::mainWindowChanged;
    std::string notificationName;
    platform::ax::ElementRef element;
    std::optional<platform::Value> rawUserInfo;
    AXStoredNotificationHandler::UserInfo userInfo;
};

} // namespace ulmark
