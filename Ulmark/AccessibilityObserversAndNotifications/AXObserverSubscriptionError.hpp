#pragma once

#include <cstdint>
#include <string>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/PayloadEnum.hpp"
#include "Ulmark/AccessibilityElementCore/AXNotification.hpp"
#include "Ulmark/AccessibilityVocabulary/AXError.hpp"
#include "Ulmark/AccessibilityVocabulary/AccessibilityError.hpp"

namespace ulmark {

// Why a subscription failed: no native observer for the process, a native add that failed or
// did not finish in time, or a refusal or inconsistency the observer centre found itself (with
// the centre's complete message).
class AXObserverSubscriptionError : public platform::Error {
public:
    struct ObserverCreationFailed {
        std::int32_t pid = 0;
        bool operator==(const ObserverCreationFailed&) const = default;
    };
    struct NativeRegistrationFailed {
        std::int32_t pid = 0;
        AXNotification notification = AXNotification::mainWindowChanged;
        AXError error = AXError::success;
        bool operator==(const NativeRegistrationFailed&) const = default;
    };
    struct Validation {
        std::string message;
        bool operator==(const Validation&) const = default;
    };

    static AXObserverSubscriptionError observerCreationFailed(std::int32_t pid) {
        return AXObserverSubscriptionError(ObserverCreationFailed{pid});
    }
    static AXObserverSubscriptionError nativeRegistrationFailed(std::int32_t pid, AXNotification notification,
                                                                AXError error) {
        return AXObserverSubscriptionError(NativeRegistrationFailed{pid, notification, error});
    }
    static AXObserverSubscriptionError validation(std::string message) {
        return AXObserverSubscriptionError(Validation{std::move(message)});
    }

    // The library's form of the failure, always `observerSetupFailed`.
    AccessibilityError accessibilityError() const;
    // That form's words.
    std::optional<std::string> errorDescription() const override { return accessibilityError().errorDescription(); }

    // The case's position in declaration order, as the platform numbers enumeration errors.
    std::int64_t code() const override { return static_cast<std::int64_t>(storage().index()); }

    PLATFORM_PAYLOAD_ACCESSORS(AXObserverSubscriptionError, ObserverCreationFailed, NativeRegistrationFailed,
                               Validation)
};

} // namespace ulmark
