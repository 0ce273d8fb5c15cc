#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/AXElementRef.hpp"
#include "Platform/Desktop/Value.hpp"
#include "Ulmark/AccessibilityElementCore/AXNotification.hpp"
#include "Ulmark/AccessibilityVocabulary/PlainValue.hpp"

namespace ulmark {

// A subscriber's handler as the subscription store keeps it; called in the main domain. Handlers
// are functions, so two of them never compare equal and the type offers no equality.
class AXStoredNotificationHandler {
public:
    // The user info converted to plain values.
    using UserInfo = std::optional<std::map<std::string, PlainValue>>;

    struct Standard {
        std::function<void(std::int32_t pid, AXNotification notification, const platform::ax::ElementRef& element,
                           const UserInfo& userInfo)>
            handler;
    };
    // For callers that want the platform's own objects: the observer, the name as delivered and
    // the raw user info dictionary.
    struct ObserverAware {
        std::function<void(const std::shared_ptr<platform::ax::Observer>& observer,
                           const platform::ax::ElementRef& element, const std::string& notificationName,
                           const std::optional<platform::Value>& rawUserInfo)>
            handler;
    };

    static AXStoredNotificationHandler standard(decltype(Standard::handler) handler) {
        return AXStoredNotificationHandler(Standard{std::move(handler)});
    }
    static AXStoredNotificationHandler observerAware(decltype(ObserverAware::handler) handler) {
        return AXStoredNotificationHandler(ObserverAware{std::move(handler)});
    }

    template <typename Case> bool is() const noexcept { return std::holds_alternative<Case>(storage_); }
    template <typename Case> const Case* as() const noexcept { return std::get_if<Case>(&storage_); }
    template <typename Visitor> decltype(auto) visit(Visitor&& visitor) const {
        return std::visit(std::forward<Visitor>(visitor), storage_);
    }

private:
    template <typename Case> explicit AXStoredNotificationHandler(Case value) : storage_(std::move(value)) {}
    std::variant<Standard, ObserverAware> storage_;
};

} // namespace ulmark
