/*
 * A value holds one of three alternatives and is built through the static functions. A time-out is
 * an alternative of its own, so a waiter can tell it from a failure that the platform reported
 * with a code.
 */
#pragma once

#include "Platform/Core/PayloadEnum.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/SendableObserver.hpp"
#include "Ulmark/AccessibilityVocabulary/AXError.hpp"

namespace ulmark {

// How the creation of a native observer for a process ended.
class NativeObserverCreation {
public:
    struct Created {
        SendableObserver observer;
        bool operator==(const Created&) const = default;
    };
    struct Failed {
        AXError error = AXError::failure;
        bool operator==(const Failed&) const = default;
    };
    struct TimedOut {
        bool operator==(const TimedOut&) const = default;
    };

    // Takes the observer by value and moves it into the alternative.
    static NativeObserverCreation created(SendableObserver observer) {
        return NativeObserverCreation(Created{std::move(observer)});
    }
    static NativeObserverCreation failed(AXError error) { return NativeObserverCreation(Failed{error}); }
    static NativeObserverCreation timedOut() { return NativeObserverCreation(TimedOut{}); }

    PLATFORM_PAYLOAD_ACCESSORS(NativeObserverCreation, Created, Failed, TimedOut)
};

} // namespace ulmark
