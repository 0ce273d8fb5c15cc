#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/PayloadEnum.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/AXElementRef.hpp"
#include "Platform/Desktop/Value.hpp"
#include "Ulmark/AccessibilityElementCore/AXNotification.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/SubscriptionToken.hpp"
#include "Ulmark/AccessibilityVocabulary/AXError.hpp"

namespace ulmark {

class AXObserverCenter;

// The library's simple way to watch one notification on one element with a callback shaped like
// the platform's observer callback. It keeps at most one callback per element object and
// notification (observing the pair again replaces the callback) and leaves all native work to
// the observer centre. Bound to the main domain.
class AXObserverManager {
public:
    // The native observer, the posting element, the notification name as delivered and the raw
    // user info.
    using Callback = std::function<void(const std::shared_ptr<platform::ax::Observer>& observer,
                                        const platform::ax::ElementRef& element, const std::string& notification,
                                        const std::optional<platform::Value>& userInfo)>;

    // Its words say which step of watching the application failed.
    class ObserverError : public platform::Error {
    public:
        struct AddNotificationFailed {
            AXError error;
            bool operator==(const AddNotificationFailed&) const = default;
        };
        struct Other {
            std::string message;
            bool operator==(const Other&) const = default;
        };
        struct CouldNotCreateObserver {
            bool operator==(const CouldNotCreateObserver&) const = default;
        };
        static ObserverError addNotificationFailed(AXError error) { return ObserverError(AddNotificationFailed{error}); }
        static ObserverError other(std::string message) { return ObserverError(Other{std::move(message)}); }
        static ObserverError couldNotCreateObserver() { return ObserverError(CouldNotCreateObserver{}); }

        // The case's position in declaration order, as the platform numbers enumeration errors.
        std::int64_t code() const override { return static_cast<std::int64_t>(storage().index()); }

        PLATFORM_PAYLOAD_ACCESSORS(ObserverError, AddNotificationFailed, Other, CouldNotCreateObserver)

        std::optional<std::string> errorDescription() const override;
    };

    // The process's manager over the shared observer centre; never destroyed.
    static AXObserverManager& shared();

    // A manager over `observationCenter`.
    explicit AXObserverManager(std::shared_ptr<AXObserverCenter> observationCenter);
    AXObserverManager(const AXObserverManager&) = delete;
    AXObserverManager& operator=(const AXObserverManager&) = delete;

    // Throws ObserverError.
    void addObserver(const Element& for_, AXNotification notification, Callback callback);
    // Throws ObserverError when the centre could not remove the native notification; the
    // registration then stays, so a later call tries again.
    void removeObserver(const Element& for_, AXNotification notification);
    // Never fails.
    void removeAllObservers();

private:
    // The element's object, not platform equality: two references to one interface element are
    // two registrations.
    struct RegistrationKey {
        const void* elementID;
        AXNotification notification;
        friend auto operator<=>(const RegistrationKey&, const RegistrationKey&) = default;
    };
    // The one replaceable callback the centre's handler calls.
    struct CallbackBox {
        Callback callback;
    };
    struct Registration {
        SubscriptionToken token;
        std::shared_ptr<CallbackBox> callback;
        // Holds the element object, so that its identity cannot pass to another element while
        // the registration lasts.
        platform::ax::ElementRef element;
    };

    static RegistrationKey keyOf(const Element& element, AXNotification notification);

    std::shared_ptr<AXObserverCenter> observationCenter_;
    std::map<RegistrationKey, Registration> registrations_;
};

} // namespace ulmark
