#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "Platform/Desktop/AXElementRef.hpp"
#include "Ulmark/AccessibilityElementCore/AXNotification.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/SubscriptionToken.hpp"
#include "Ulmark/AccessibilityVocabulary/AccessibilityError.hpp"
#include "Ulmark/AccessibilityVocabulary/PlainValue.hpp"

namespace ulmark {

// Where notification watchers subscribe; the shared observer centre is the one in production.
// Implementations are shared objects bound to the main domain: every operation is called there.
class AXObservationRegistry {
public:
    // The user info of a delivery, converted to plain values.
    using UserInfo = std::optional<std::map<std::string, PlainValue>>;
    // Called in the main domain for each matching delivery with the process id of the posting
    // application, the notification, the posting element and the converted user info.
    using NotificationHandler = std::function<void(std::int32_t pid, AXNotification notification,
                                                   const platform::ax::ElementRef& element, const UserInfo& userInfo)>;
    // A new subscription's token, or why there is none.
    using SubscriptionResult = std::variant<SubscriptionToken, AccessibilityError>;

    virtual ~AXObservationRegistry() = default;

    // Completes before it returns.
    virtual SubscriptionResult subscribe(std::optional<std::int32_t> pid, const std::optional<Element>& element,
                                         AXNotification notification, NotificationHandler handler) = 0;
    // Waits without holding the main domain; answers in bounded time.
    virtual SubscriptionResult subscribeProcessAsync(std::int32_t pid, const std::optional<Element>& element,
                                                     AXNotification notification, NotificationHandler handler) = 0;
    // Throws the registry's error when the token is not known to it.
    virtual void unsubscribe(const SubscriptionToken& token) = 0;
};

} // namespace ulmark
