#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "Platform/Desktop/AXElementRef.hpp"
#include "Platform/Desktop/Value.hpp"
#include "Ulmark/AccessibilityElementCore/AXNotification.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"
#include "Ulmark/AccessibilityVocabulary/AXError.hpp"
#include "Ulmark/AccessibilityVocabulary/PlainValue.hpp"

// What the observer centre does around its native registrations and callbacks without touching
// its own state: pick the element a notification is registered on, convert a notification's
// user info for the handlers, and log the outcome of a native add. Main domain.
namespace ulmark {

// The given element's platform element, or the process's application element when none is
// given; logs at debug level which of the two it is.
platform::ax::ElementRef elementForObservation(std::int32_t pid, const std::optional<Element>& element,
                                               AXNotification notification);

// The element's brief description for the observers' log lines. The observers live in the main
// domain, so the application is asked off it, within the message's budget
// (`BoundedApplicationRead`); an application that does not answer in time is described by the
// element's own reference, as an element without descriptive attributes is.
std::string observedElementDescription(const Element& element);

// The user info as plain values: nothing for no user info, and nothing (after a warning) for a
// value that is not a dictionary with text keys. An entry whose value converts to nothing is
// left out, so an empty dictionary or one of such entries gives an empty map.
std::optional<std::map<std::string, PlainValue>> convertUserInfoDictionary(
    const std::optional<platform::Value>& userInfo);

// One line per resolved native add: info level for success, error level with the code otherwise.
void logObserverAddResult(std::int32_t targetPid, AXNotification notification, AXError error);

} // namespace ulmark
