#pragma once

#include <memory>
#include <string>

#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/AXElementRef.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/ObserverNativeRegistrationWork.hpp"

namespace ulmark {

// One notification as registered natively: on which observer and element, and with which
// reference constant the observer's callback gets it back.
struct NativeNotificationRegistration {
    std::shared_ptr<platform::ax::Observer> observer;
    platform::ax::ElementRef element;
    std::string notification;
    void* refcon = nullptr;
    // Bounds the platform calls by a 0.5 s messaging time-out on the element (used for
    // application elements, whose process may not answer).
    bool appliesMessagingTimeout = false;

    // The add and removal through the installed accessibility backend, captured now so that a
    // worker thread never reaches for the process-wide set. The add counts an already
    // registered notification as success; the removal passes the platform's code on unchanged.
    ObserverNativeRegistrationWork work() const;
};

} // namespace ulmark
